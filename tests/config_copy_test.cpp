// The copy over strings: what reaches the sink, and the outcome.
#include "config_copy.h"
#include "reference.h"
#include "stored_lines.h"
#include "string_io.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

struct copy_case : cases::named {
    std::string_view key;
    std::string_view value;
    std::string in;
    std::string out; // what the sink holds after a copied run
    std::size_t selected = 0, changed = 0;
    copy_status status = copy_status::copied;
};

const copy_case COPY_CASES[] = {
    {"selected_lines_edited", "support", "D:\\NEW", "support \"a\"\nx\r\nsupport \"b\"\r\n",
     "support \"D:/NEW\"\r\nx\r\nsupport \"D:/NEW\"\r\n", 2, 2},
    {"list_appended", "cdestar", "C", "cdestar \"A,B\"\r\n", "cdestar \"A,B,C\"\r\n", 1, 1},
    {"listed_abandons", "cdestar", "A", "support \"a\"\r\ncdestar \"A,B\"\r\n", "", 0, 0,
     copy_status::abandoned},
    {"unknown_key_changes_nothing", "foobarx", "V", "foobarx \"a\"\n", "foobarx \"a\"\r\n"},
    {"last_line_keeps_no_line_end", "support", "V", "support \"a\"", "support \"V\"", 1, 1},
    {"ctrl_z_ends_the_text", "support", "V", "support \"a\"\n\x1asupport \"b\"\n",
     "support \"V\"\r\n", 1, 1},
    {"value_already_there", "support", "V", "support \"V\"\nsupport \"W\"\n",
     "support \"V\"\r\nsupport \"V\"\r\n", 2, 1},
    {"selected_without_quotes", "support", "V", "support V\n", "support V\r\n", 1, 0},
    {"empty", "support", "V", "", ""},
};

using CopyTest = testing::TestWithParam<copy_case>;

TEST_P(CopyTest, WritesTheEditedText)
{
    const copy_case &c = GetParam();
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), SIZE_MAX}) {
        std::string out;
        copy_counts counts;
        EXPECT_EQ(copy_config(string_source(c.in, chunk), string_sink(out), c.key, c.value, counts),
                  c.status)
            << "chunk " << chunk;
        if (c.status == copy_status::copied) {
            EXPECT_EQ(out, c.out) << "chunk " << chunk;
            EXPECT_EQ(counts.selected, c.selected);
            EXPECT_EQ(counts.changed, c.changed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyTest, testing::ValuesIn(COPY_CASES), cases::case_name);

// Bytes the copy treats apart, thrown together in every order, read in
// blocks and pieces of every small size: the scanner must give what the
// line reader gives.
TEST(Copy, KeepsToTheLineReaderAtEveryBoundary)
{
    // Whole pieces as well as bytes, so that keys, CR LF pairs and quotes
    // come often; a Ctrl-Z now and then, as it ends the text.
    const std::string_view pieces[] = {"support \"", "cdestar \"", "\r\n", "\n", "\r", "\"",
                                       ",",          "s",          "c",    "x",  " ",  "supp"};
    std::mt19937 rng(20261221);
    for (int round = 0; round < 3000; ++round) {
        std::string file;
        // Now and then long enough that the scan's groups of sixty-four
        // bytes fall everywhere within a block.
        const std::size_t len = rng() % (round % 4 == 0 ? 300 : 80);
        for (std::size_t i = 0; i < len; ++i)
            file += rng() % 150 == 0 ? std::string_view("\x1a") : pieces[rng() % std::size(pieces)];
        for (const auto &[key, value] :
             {std::pair<std::string_view, std::string_view>{"support", "V"},
              {"cdestar", "N"},
              {"units12", "V"}}) {
            std::string want;
            copy_counts want_counts;
            const copy_status want_status = reference_copy(file, key, value, want, want_counts);
            for (std::size_t block : {1, 2, 3, 5, 7, 8, 9, 16, 17, 63, 64, 65, 66, 129}) {
                // Pieces smaller than a block, too, as a pipe or a slow disk gives.
                const std::size_t chunk = rng() % 2 ? SIZE_MAX : 1 + rng() % 5;
                std::string got;
                copy_counts counts;
                const copy_status status = copy_config(string_source(file, chunk), string_sink(got),
                                                       key, value, counts, block);
                ASSERT_EQ(status, want_status) << testing::PrintToString(file) << " " << key;
                if (status != copy_status::copied)
                    continue;
                ASSERT_EQ(got, want)
                    << testing::PrintToString(file) << " " << key << " block " << block;
                ASSERT_EQ(counts.selected, want_counts.selected);
                ASSERT_EQ(counts.changed, want_counts.changed);
                ASSERT_EQ(counts.ctrl_z, want_counts.ctrl_z);
            }
        }
    }
}

// Random files of the pieces the copy treats apart.
std::string random_file(std::mt19937 &rng)
{
    const std::string_view pieces[] = {"support \"", "cdestar \"", "macpath \"", "cdlpath \"",
                                       "\r\n",       "\n",         "\r",         "\"",
                                       ",",          "N",          "s",          "c"};
    std::string file;
    const std::size_t len = rng() % 60;
    for (std::size_t i = 0; i < len; ++i)
        file += rng() % 150 == 0 ? std::string_view("\x1a") : pieces[rng() % std::size(pieces)];
    return file;
}

// With a start function, nothing is written before the first byte that
// differs; the bytes before it, from the source, and what the sink took
// make the same copy; a copy that never differs never starts.
TEST(Copy, WritesNothingUntilItDiffers)
{
    std::mt19937 rng(20261222);
    for (int round = 0; round < 3000; ++round) {
        const std::string file = random_file(rng);
        for (const auto &[key, value] :
             {std::pair<std::string_view, std::string_view>{"support", "V"},
              {"cdestar", "N"},
              {"units12", "V"}}) {
            std::string want;
            copy_counts want_counts;
            if (reference_copy(file, key, value, want, want_counts) != copy_status::copied)
                continue;
            for (std::size_t block : {1, 3, 8, 64}) {
                std::string rest;
                std::uint64_t same = 0;
                int starts = 0;
                const copy_target to{string_sink(rest), [&](std::uint64_t n) {
                                         same = n;
                                         return ++starts == 1 && rest.empty();
                                     }};
                copy_pair pair{key, value, find_key(key)};
                copy_counts counts;
                ASSERT_EQ(copy_config(string_source(file), to, {&pair, 1}, counts, block),
                          copy_status::copied);
                ASSERT_EQ(starts, want != file ? 1 : 0) << testing::PrintToString(file);
                ASSERT_EQ(counts.differs, want != file);
                if (starts == 1) {
                    ASSERT_LE(same, file.size());
                    ASSERT_EQ(file.substr(0, same) + rest, want)
                        << testing::PrintToString(file) << " " << key << " block " << block;
                } else {
                    ASSERT_EQ(rest, "");
                }
            }
        }
    }
}

// Several settings in one copy give each line what its own key's rule
// gives it; keys of one first letter and of several take the scan's two
// ways.
TEST(Copy, SeveralSettingsEditEachLineByItsKey)
{
    std::mt19937 rng(20261223);
    std::vector<std::vector<std::pair<std::string_view, std::string_view>>> sets = {
        {{"support", "V"}, {"cdestar", "N"}, {"macpath", "M"}},
        {{"cdestar", "X"}, {"cdlpath", "P"}},
        {{"macpath", "M"}, {"support", "S"}, {"foobarx", "F"}}};
    for (int round = 0; round < 2000; ++round) {
        const std::string file = random_file(rng);
        for (const auto &set : sets) {
            std::vector<copy_pair> pairs;
            for (const auto &[key, value] : set)
                pairs.push_back({key, value, find_key(key)});
            std::string want;
            bool listed = false;
            const auto each = [&](std::string_view line) {
                std::string text(line.substr(0, line.find('\n')));
                if (line.ends_with("\r\n"))
                    text.pop_back();
                for (const copy_pair &p : pairs)
                    if (p.rule && text.starts_with(p.key) &&
                        apply_key_rule(*p.rule, text, p.value) == line_outcome::abandon_run)
                        listed = true;
                want += edited_line(line, pairs);
                return true;
            };
            walk_stored_lines(string_source(file), each, [](std::string_view) { return true; });
            for (std::size_t block : {1, 2, 5, 16, 64}) {
                std::string got;
                copy_counts counts;
                for (copy_pair &p : pairs)
                    p.selected = p.changed = 0;
                const copy_status s =
                    copy_config(string_source(file, 1 + rng() % 4),
                                copy_target{string_sink(got), {}}, pairs, counts, block);
                ASSERT_EQ(s, listed ? copy_status::abandoned : copy_status::copied)
                    << testing::PrintToString(file);
                if (!listed) {
                    ASSERT_EQ(got, want) << testing::PrintToString(file) << " block " << block;
                }
            }
        }
    }
}

// What the scan treats apart, at every offset of a block of either side
// of sixty-four bytes: a CR whose LF starts the next block, a Ctrl-Z in
// each place of a group, a key line cut by the block's end.
TEST(Copy, KeepsToTheLineReaderWhereverAStopFalls)
{
    const std::string_view patterns[] = {"\r\n",
                                         "\n",
                                         "\x1a",
                                         "\r\x1a",
                                         "\r\nsupport \"b\"\r\n",
                                         "\r\nsuppor",
                                         "\r\nsupport \"b\"\x1a",
                                         "\r\nsx\r\n"};
    for (std::string_view pattern : patterns)
        for (std::size_t offset = 0; offset < 200; ++offset) {
            const std::string file = "support \"a\"\r\n" + std::string(offset, 'x') +
                                     std::string(pattern) + "\r\nsupport \"c\"\r\n" +
                                     std::string(70, 'y');
            std::string want;
            copy_counts want_counts;
            ASSERT_EQ(reference_copy(file, "support", "V", want, want_counts), copy_status::copied);
            for (std::size_t block : {63, 64, 65, 128}) {
                std::string got;
                copy_counts counts;
                ASSERT_EQ(copy_config(string_source(file), string_sink(got), "support", "V", counts,
                                      block),
                          copy_status::copied);
                ASSERT_EQ(got, want) << testing::PrintToString(file) << " block " << block;
                ASSERT_EQ(counts.selected, want_counts.selected);
                ASSERT_EQ(counts.ctrl_z, want_counts.ctrl_z);
            }
        }
}

TEST(Copy, ReadFailureIsNotTheEndOfTheText)
{
    const auto failing = [](char *, std::size_t) { return -1L; };
    std::string out;
    copy_counts counts;
    EXPECT_EQ(copy_config(failing, string_sink(out), "support", "V", counts),
              copy_status::read_failed);
}

TEST(Copy, WriteFailureIsReported)
{
    const auto failing = [](std::string_view) { return false; };
    copy_counts counts;
    EXPECT_EQ(copy_config(string_source("support \"a\"\n"), failing, "support", "V", counts),
              copy_status::write_failed);
}

} // namespace
