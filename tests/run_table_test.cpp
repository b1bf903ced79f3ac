// Every row of the end-to-end table (run_table.h), run and checked the one
// way; and the table's porcelain against the man page.
#include "harness.h"
#include "outcome.h"
#include "run_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace
{

std::string expanded(std::string text, const std::string &key, const std::string &by)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
        text.replace(at, key.size(), by), at += by.size();
    return text;
}

std::string backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A config.$$$ the set-up made that no run may take away: a directory in
// the way, the very file config.dat is a link to, or on Windows a file
// with the read-only attribute (Wine's for a mode without write).
bool kept_temp(const fs::path &dir)
{
    std::error_code ec;
    const fs::path temp = dir / "config.$$$";
    const fs::file_status st = fs::symlink_status(temp, ec);
    const bool read_only =
        fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
    return fs::is_directory(st) || fs::equivalent(temp, dir / "config.dat", ec) ||
           (windows_tool() && read_only);
}

// A snapshot's entry without its mode and owner: its bytes alone.
std::string bytes_of(const std::string &desc)
{
    return desc.substr(desc.find(' ', desc.find(' ') + 1) + 1);
}

// The directory as the row leaves it: the set-up's entries, config.dat
// (or the file its link names) holding `after`, and no config.$$$ but a
// kept one.  The POSIX build keeps the replaced file's mode
// and owner; Wine gives the Windows build's new file a mode of its own.
std::map<std::string, std::string> expected_entries(std::map<std::string, std::string> before,
                                                    const fs::path &top, const fs::path &dir,
                                                    const std::optional<std::string> &after,
                                                    const std::map<std::string, std::string> &now)
{
    const std::string temp = (dir / "config.$$$").lexically_relative(top).string();
    if (before.count(temp) != 0 && !kept_temp(dir))
        before.erase(temp);
    if (after) {
        const std::string file =
            fs::relative(fs::canonical(dir / "config.dat"), fs::canonical(top)).string();
        std::string &desc = before.at(file);
        const std::string &kept = windows_tool() && now.count(file) != 0 ? now.at(file) : desc;
        desc = kept.substr(0, kept.size() - bytes_of(kept).size()) + *after;
    }
    return before;
}

using RunTest = testing::TestWithParam<run_row>;

TEST_P(RunTest, GivesWhatTheRowSays)
{
    const run_row &row = GetParam();
    // What the table itself promises.
    if (row.status != 0) {
        ASSERT_FALSE(row.after) << "a failure leaves config.dat unchanged";
    }
    if (row.where == on::any || row.where == on::windows) {
        ASSERT_EQ(row.err.find("%D"), std::string::npos)
            << "a message naming DIR is written the POSIX way: the row is on::posix";
    }
    if (row.where == on::posix || row.where == on::posix_root) {
        SKIP_ON_WINDOWS("a POSIX row");
    }
    if (row.where == on::posix_root && !as_root())
        GTEST_SKIP() << "only root can give files to another user";
    if (row.where == on::windows && !windows_tool())
        GTEST_SKIP() << "a Windows row";

    temp_dir top;
    const fs::path dir = top / row.below;
    fs::create_directories(dir);
    row.setup(dir);
    std::vector<std::string> args;
    for (const std::string &a : row.args)
        args.push_back(expanded(expanded(a, "%D", tool_path(dir)), "%B", backslashed(dir)));
    const auto before = snapshot(top.path());
    const file_times times = times_of(dir / "config.dat");
    run_options opt;
    opt.cwd = top.path();
    opt.file_size_limit = row.file_size_limit;
    const run_result r = run_cfgset(args, opt);

    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, expanded(row.err, "%D", dir.string()));
    if (has_temp(dir)) {
        EXPECT_TRUE(kept_temp(dir)) << "config.$$$ left";
    }
    const auto now = snapshot(top.path());
    EXPECT_EQ(now, expected_entries(before, top.path(), dir, row.after, now));
    if (!row.after) {
        EXPECT_TRUE(times_of(dir / "config.dat") == times) << "config.dat was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RunTest, testing::ValuesIn(all_rows()), cases::case_name);

// The man page's PORCELAIN section lists exactly the words the tool has and
// the fields of its line, and the table sees each of them from a real run,
// but for those other tests see: not-permitted (WriteDeniedTest),
// not-durable (a directory sync that fails, fault_test.py), not-ours
// (a name another program takes, safety_test.cpp) and write-lost (an open
// during the rename, writers_test.cpp).
TEST(Porcelain, ManPageListsEveryWordAndTheTableSeesThem)
{
    const std::string man = read_file(fs::path(CFGSET_SOURCE_DIR) / "man/cfgset.1");
    const std::size_t from = man.find("\n.Sh PORCELAIN\n");
    ASSERT_NE(from, std::string::npos);
    const std::string section = man.substr(from, man.find("\n.Sh ", from + 1) - from);
    std::set<std::string> listed;
    std::size_t fields_shown = 0;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".It Li ", 0) == 0)
            listed.insert(line.substr(7) == "\\-" ? "-" : line.substr(7));
        if (line.rfind(".Dl OUTCOME<TAB>", 0) == 0)
            fields_shown = static_cast<std::size_t>(std::count(line.begin(), line.end(), '<')) + 1;
    }
    std::set<std::string> code(OUTCOME_TOKENS.begin(), OUTCOME_TOKENS.end());
    code.insert(REASON_TOKENS.begin(), REASON_TOKENS.end());
    code.insert(FILE_TOKENS.begin(), FILE_TOKENS.end());
    EXPECT_EQ(listed, code);
    EXPECT_EQ(fields_shown, 5u);
    std::set<std::string> seen = {"not-permitted", "not-durable", "not-ours", "write-lost"};
    for (const run_row &row : all_rows()) {
        if (std::find(row.args.begin(), row.args.end(), "--porcelain") == row.args.end())
            continue;
        std::istringstream out(row.out);
        for (std::string line; std::getline(out, line);) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, '\t');)
                fields.push_back(field);
            ASSERT_EQ(fields.size(), fields_shown) << row.name << ": " << line;
            seen.insert({fields[0], fields[1], fields[4]});
        }
    }
    EXPECT_EQ(seen, code);
}

} // namespace
