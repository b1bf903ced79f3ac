// The built cfgset on real files: each test gets a fresh directory.
#include "harness.h"

#include "cases.h"
#include "line_rules.h"
#include "outcome.h"
#include "rewrite_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using RewriteTest = testing::TestWithParam<rewrite_case>;

TEST_P(RewriteTest, GivesTheExpectedFile)
{
    const rewrite_case &c = GetParam();
    temp_dir dir;
    write_file(dir / "config.dat", c.in);
    const run_result r = run_cfgset({tool_path(dir.path()), c.key, c.value});
    expect_quiet_success(r, dir.path());
    EXPECT_EQ(read_file(dir / "config.dat"), c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, RewriteTest, testing::ValuesIn(REWRITE_CASES), cases::case_name);

// Set-ups after which a run must leave the directory exactly as it was.
struct untouched_case : cases::named {
    void (*setup)(const fs::path &dir);
    std::vector<std::string> args; // "%D" stands for the directory
    bool posix_only = false;
};

void sample(const fs::path &d)
{
    write_file(d / "config.dat", SAMPLE);
}
void sample_with_ctrl_z(const fs::path &d)
{
    write_file(d / "config.dat", SAMPLE + "\x1a");
}
void nothing(const fs::path &) {}
void read_only(const fs::path &d)
{
    sample(d);
    fs::permissions(d / "config.dat",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
void directory(const fs::path &d)
{
    fs::create_directory(d / "config.dat");
}
void fifo(const fs::path &d)
{
    mkfifo((d / "config.dat").c_str(), 0666);
}
void temp_cannot_be_made(const fs::path &d)
{
    sample(d);
    fs::create_directories(d / "config.$$$" / "in-the-way");
}
void list_after_path_lines(const fs::path &d)
{
    write_file(d / "config.dat", "support \"a\"\r\ncdestar \"X,A\"\r\n\x1a");
}

const untouched_case UNTOUCHED_CASES[] = {
    {"no_arguments", sample, {}},
    {"one_argument", sample, {"%D"}},
    {"two_arguments", sample, {"%D", "support"}},
    {"four_arguments", sample, {"%D", "support", "V", "extra"}},
    {"missing_config", nothing, {"%D", "support", "V"}},
    {"read_only_config", read_only, {"%D", "support", "V"}},
    {"config_is_a_directory", directory, {"%D", "support", "V"}},
    {"config_is_a_fifo", fifo, {"%D", "support", "V"}, true},
    {"temp_cannot_be_created", temp_cannot_be_made, {"%D", "support", "V"}},
    {"value_listed", sample_with_ctrl_z, {"%D", "cdestar", "B"}},
    {"value_listed_after_edited_lines", list_after_path_lines, {"%D", "cdestar", "A"}},
    {"empty_list_value", sample_with_ctrl_z, {"%D", "cdestar", ""}},
};

using UntouchedTest = testing::TestWithParam<untouched_case>;

std::string with_dir(std::string text, const std::string &dir)
{
    for (std::size_t at = text.find("%D"); at != std::string::npos; at = text.find("%D", at))
        text.replace(at, 2, dir), at += dir.size();
    return text;
}

TEST_P(UntouchedTest, LeavesTheDirectoryAsItWas)
{
    const untouched_case &c = GetParam();
    if (c.posix_only) {
        SKIP_ON_WINDOWS("Windows has no FIFO in a directory");
    }
    temp_dir dir;
    c.setup(dir.path());
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(with_dir(a, tool_path(dir.path())));
    const auto before = snapshot(dir.path());
    const run_result r = run_cfgset(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, UntouchedTest, testing::ValuesIn(UNTOUCHED_CASES),
                         cases::case_name);

// --verbose does what the run without it does, and says what that was.
struct verbose_case : cases::named {
    void (*setup)(const fs::path &dir);
    std::vector<std::string> args; // "%D" stands for the directory
    std::string said;              // "%D" stands for it here too
    int status = 0;
};

void two_macpaths(const fs::path &d)
{
    write_file(d / "config.dat", "macpath \"a\"\r\nmacpath \"a\"\r\n");
}

// One row a case, laid out by hand.
// clang-format off
const verbose_case VERBOSE_CASES[] = {
    {"one_line_changed", sample, {"%D", "support", "V"}, "%D/config.dat: 1 line changed"},
    {"lines_changed", two_macpaths, {"%D", "macpath", "V"}, "%D/config.dat: 2 lines changed"},
    {"value_there_already", two_macpaths, {"%D", "macpath", "a"},
     "%D/config.dat: 2 lines begin with 'macpath', none changed"},
    {"no_line_selected", sample, {"%D", "lsppath", "V"},
     "%D/config.dat: no line begins with 'lsppath'"},
    {"key_with_a_typo", sample, {"%D", "suport", "V"},
     "%D/config.dat: 'suport' is not a key cfgset knows: no line changed (did you mean "
     "'support'?)"},
    {"key_swapped", sample, {"%D", "cdestra", "V"},
     "%D/config.dat: 'cdestra' is not a key cfgset knows: no line changed (did you mean "
     "'cdestar'?)"},
    {"unknown_key", sample, {"%D", "units", "V"},
     "%D/config.dat: 'units' is not a key cfgset knows: no line changed"},
    {"value_listed", sample, {"%D", "cdestar", "B"},
     "%D/config.dat: nothing to do: 'B' is listed already"},
    {"missing_config", nothing, {"%D", "support", "V"},
     "%D/config.dat: nothing to do: No such file or directory"},
    {"read_only_config", read_only, {"%D", "support", "V"},
     "%D/config.dat: nothing to do: read-only"},
    {"config_is_a_directory", directory, {"%D", "support", "V"},
     "%D/config.dat: nothing to do: not a regular file"},
    {"temp_cannot_be_created", temp_cannot_be_made, {"%D", "support", "V"},
     "%D/config.$$$: nothing to do: cannot be created: Is a directory"},
    {"unstorable_value", sample, {"%D", "support", "a\"b"},
     "value for 'support': holds a double quote, which config.dat cannot store", 2},
};
// clang-format on

using VerboseTest = testing::TestWithParam<verbose_case>;

TEST_P(VerboseTest, DoesWhatTheQuietRunDoesAndSaysIt)
{
    const verbose_case &c = GetParam();
    SKIP_ON_WINDOWS("the names in the messages are written the POSIX way here");
    temp_dir quiet, verbose;
    c.setup(quiet.path());
    c.setup(verbose.path());
    std::vector<std::string> quiet_args, verbose_args = {"--verbose"};
    for (const std::string &a : c.args) {
        quiet_args.push_back(with_dir(a, quiet.path().string()));
        verbose_args.push_back(with_dir(a, verbose.path().string()));
    }
    const run_result q = run_cfgset(quiet_args);
    const run_result v = run_cfgset(verbose_args);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.status, q.status);
    EXPECT_EQ(v.out, "");
    EXPECT_EQ(v.err, "cfgset: " + with_dir(c.said, verbose.path().string()) + "\n");
    EXPECT_EQ(snapshot(verbose.path()), snapshot(quiet.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, VerboseTest, testing::ValuesIn(VERBOSE_CASES), cases::case_name);

// What a caller sees: each call of the grammar, its status, its stdout
// (the porcelain lines, a value, a diff), its stderr, and config.dat
// after it.  A row without `after` must leave the directory as it was,
// config.dat's inode and time of change included: nothing written.
struct call_case : cases::named {
    void (*setup)(const fs::path &dir);
    std::vector<std::string> args; // "%D" stands for the directory
    int status;
    std::string out;
    std::string err; // "%D" stands for the directory here too
    std::optional<std::string> after = std::nullopt;
    long file_size_limit = 0;
};

const std::string CHANGED_SAMPLE = "; settings\r\nsupport = \"V\"\r\ncdlpath = \"C:/OLD/CDL\" ; "
                                   "library\r\ncdestar = \"A,B\"\r\nother   = \"x\"\r\n";
void lf_file(const fs::path &d)
{
    write_file(d / "config.dat", "support \"a\"\ncdestar \"A\"\n");
}
void devices(const fs::path &d)
{
    write_file(d / "config.dat",
               "cdestar \"SCREEN,PLOTTER,MOUSE\"\r\nx\r\ncdestar \"PLOTTER\"\r\n");
}
void screen_mouse(const fs::path &d)
{
    write_file(d / "config.dat", "cdestar \"SCREEN,MOUSE\"\r\n");
}
void several_supports(const fs::path &d)
{
    write_file(d / "config.dat",
               "support V1\r\nsupport \"a\"\r\nsupport \"b\"\r\n\x1asupport \"c\"\r\n");
}
void large_file(const fs::path &d)
{
    write_file(d / "config.dat", large_config(1024 * 1024));
}

const std::string TRY = "Try 'cfgset --help'.\n";
// A directory whose name is longer than any file system's limit: there
// can be no such directory.
const std::string TOO_LONG = "%D/" + std::string(300, 'n');

// One row a case, laid out by hand.
// clang-format off
const call_case CALL_CASES[] = {
    // Outcomes, with --porcelain.
    {"changed", sample, {"--porcelain", "%D", "support", "V"}, 0, "changed\t-\tsupport\t1\treplaced\n", "",
     CHANGED_SAMPLE},
    {"unchanged_value_there", sample, {"--porcelain", "%D", "support", "C:\\OLD\\SUP"}, 0,
     "unchanged\t-\tsupport\t-\tkept\n", ""},
    {"unchanged_listed", sample, {"--porcelain", "%D", "cdestar", "B"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    // config.dat replaced for its line ends alone: the setting changed nothing.
    {"skipped_unknown_key_line_ends_replaced", lf_file, {"--porcelain", "%D", "foobarx", "V"}, 0,
     "skipped\tunknown-key\tfoobarx\t-\treplaced\n", "", "support \"a\"\r\ncdestar \"A\"\r\n"},
    {"skipped_no_line_line_ends_replaced", lf_file, {"--porcelain", "%D", "lsppath", "V"}, 0,
     "skipped\tno-line\tlsppath\t-\treplaced\n", "", "support \"a\"\r\ncdestar \"A\"\r\n"},
    {"skipped_unknown_key", sample, {"--porcelain", "%D", "foobarx", "V"}, 0,
     "skipped\tunknown-key\tfoobarx\t-\tkept\n", ""},
    {"skipped_no_line", sample, {"--porcelain", "%D", "lsppath", "V"}, 0,
     "skipped\tno-line\tlsppath\t-\tkept\n", ""},
    {"skipped_missing", nothing, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tmissing\tsupport\t-\tkept\n", ""},
    {"skipped_not_regular", directory, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tnot-regular\tsupport\t-\tkept\n", ""},
    {"skipped_read_only", read_only, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tread-only\tsupport\t-\tkept\n", ""},
    {"skipped_no_temp", temp_cannot_be_made, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tno-temp\tsupport\t-\tkept\n", ""},
    {"failed_io", large_file, {"--porcelain", "%D", "support", "V"}, 1, "failed\tio\tsupport\t-\tkept\n",
     "cfgset: %D/config.$$$: File too large\n", std::nullopt, 256 * 1024},
    {"refused_value", sample, {"--porcelain", "%D", "support", "a\"b"}, 2,
     "refused\tvalue\tsupport\t-\tkept\n",
     "cfgset: value for 'support': holds a double quote, which config.dat cannot store\n"},
    {"refused_usage", sample, {"--porcelain", "--stict", "%D", "support", "V"}, 2,
     "refused\tusage\t-\t-\tkept\n", "cfgset: unknown option '--stict'\n" + TRY},
    {"refused_empty_directory", sample, {"--porcelain", "", "support", "V"}, 2,
     "refused\tusage\tsupport\t-\tkept\n", "cfgset: directory: is empty, which names no directory\n"},
    // --strict: a skipped setting is an error; unchanged and changed never are.
    {"strict_changed", sample, {"--strict", "%D", "support", "V"}, 0, "", "", CHANGED_SAMPLE},
    {"strict_unchanged", sample, {"--strict", "%D", "cdestar", "A"}, 0, "", ""},
    {"strict_unknown_key", sample, {"--strict", "--porcelain", "%D", "suport", "V"}, 2,
     "skipped\tunknown-key\tsuport\t-\tkept\n",
     "cfgset: key 'suport': not a key cfgset knows (did you mean 'support'?)\n"},
    {"strict_missing", nothing, {"--strict", "%D", "support", "V"}, 3, "",
     "cfgset: %D/config.dat: No such file or directory\n"},
    {"skipped_name_too_long", nothing, {"--porcelain", TOO_LONG, "support", "V"}, 0,
     "skipped\tmissing\tsupport\t-\tkept\n", ""},
    {"strict_name_too_long", nothing, {"--strict", TOO_LONG, "support", "V"}, 3, "",
     "cfgset: " + TOO_LONG + "/config.dat: File name too long\n"},
    {"get_name_too_long", nothing, {"--get", TOO_LONG, "support"}, 3, "",
     "cfgset: " + TOO_LONG + "/config.dat: File name too long\n"},
    {"strict_not_regular", directory, {"--strict", "%D", "support", "V"}, 3, "",
     "cfgset: %D/config.dat: not a regular file\n"},
    {"strict_no_line", sample, {"--strict", "%D", "lsppath", "V"}, 4, "",
     "cfgset: %D/config.dat: no line begins with 'lsppath'\n"},
    // Not even the line ends are written.
    {"strict_no_line_lf_file", lf_file, {"--strict", "%D", "lsppath", "V"}, 4, "",
     "cfgset: %D/config.dat: no line begins with 'lsppath'\n"},
    {"strict_read_only", read_only, {"--strict", "%D", "support", "V"}, 5, "",
     "cfgset: %D/config.dat: read-only\n"},
    // Decided from the bytes before the need to write.
    {"strict_read_only_holding_the_value", read_only,
     {"--strict", "--porcelain", "%D", "support", "C:/OLD/SUP"}, 0, "unchanged\t-\tsupport\t-\tkept\n",
     ""},
    {"get_read_only", read_only, {"--get", "%D", "cdlpath"}, 0, "C:/OLD/CDL\n", ""},
    {"strict_no_temp", temp_cannot_be_made, {"--strict", "%D", "support", "V"}, 5, "",
     "cfgset: %D/config.$$$: cannot be created: Is a directory\n"},
    // --get: the bytes as stored, without the quotes.
    {"get_path", sample, {"--get", "%D", "support"}, 0, "C:/OLD/SUP\n", ""},
    {"get_list", sample, {"--strict", "--get", "%D", "cdestar"}, 0, "A,B\n", ""},
    {"get_first_line_with_a_value", several_supports, {"--get", "%D", "support"}, 0, "a\n", ""},
    {"get_no_line", sample, {"--get", "%D", "lsppath"}, 4, "",
     "cfgset: %D/config.dat: no line begins with 'lsppath' and holds a value\n"},
    {"get_missing", nothing, {"--get", "%D", "support"}, 3, "",
     "cfgset: %D/config.dat: No such file or directory\n"},
    {"get_unknown_key", sample, {"--get", "%D", "units"}, 2, "",
     "cfgset: key 'units': not a key cfgset knows\n"},
    // --remove: whole items, every occurrence, every line.
    {"remove_from_every_line", devices, {"--porcelain", "--remove", "%D", "cdestar", "PLOTTER"}, 0,
     "changed\t-\tcdestar\t2\treplaced\n", "", "cdestar \"SCREEN,MOUSE\"\r\nx\r\ncdestar \"\"\r\n"},
    {"remove_not_listed", lf_file, {"--porcelain", "--remove", "%D", "cdestar", "B"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    {"remove_part_of_an_item", devices, {"--porcelain", "--remove", "%D", "cdestar", "PLOT"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    // A value with commas names several items: each added unless listed,
    // each removed; an empty one among them names none and is refused.
    {"items_each_added_unless_listed", screen_mouse, {"--porcelain", "%D", "cdestar", "SCREEN,PLOTTER"}, 0,
     "changed\t-\tcdestar\t1\treplaced\n", "", "cdestar \"SCREEN,MOUSE,PLOTTER\"\r\n"},
    {"items_all_listed", screen_mouse, {"--porcelain", "%D", "cdestar", "MOUSE,SCREEN"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    {"items_each_removed", devices, {"--porcelain", "--remove", "%D", "cdestar", "PLOTTER,SCREEN"}, 0,
     "changed\t-\tcdestar\t2\treplaced\n", "", "cdestar \"MOUSE\"\r\nx\r\ncdestar \"\"\r\n"},
    {"empty_item_between", screen_mouse, {"--porcelain", "%D", "cdestar", "A,,B"}, 2,
     "refused\tvalue\tcdestar\t-\tkept\n", "cfgset: value for 'cdestar': holds an empty item between its commas, which names no item\n"},
    {"empty_item_first", screen_mouse, {"%D", "cdestar", ",A"}, 2, "",
     "cfgset: value for 'cdestar': holds an empty item between its commas, which names no item\n"},
    {"empty_item_last", screen_mouse, {"--set", "%D", "support", "V", "cdestar", "A,"}, 2, "",
     "cfgset: value for 'cdestar': holds an empty item between its commas, which names no item\n"},
    {"empty_item_removed", screen_mouse, {"--remove", "%D", "cdestar", "MOUSE,"}, 2, "",
     "cfgset: value for 'cdestar': holds an empty item between its commas, which names no item\n"},
    {"comma_in_a_path", sample, {"--porcelain", "%D", "support", "C:\\A,,B"}, 0,
     "changed\t-\tsupport\t1\treplaced\n", "",
     "; settings\r\nsupport = \"C:/A,,B\"\r\ncdlpath = \"C:/OLD/CDL\" ; library\r\n"
     "cdestar = \"A,B\"\r\nother   = \"x\"\r\n"},
    // --set: pairs in order, one copy, all or none.
    {"set_pairs", sample,
     {"--porcelain", "--set", "%D", "support", "V", "cdlpath", "W", "cdestar", "C"}, 0,
     "changed\t-\tsupport\t1\treplaced\nchanged\t-\tcdlpath\t1\treplaced\nchanged\t-\tcdestar\t1\treplaced\n", "",
     "; settings\r\nsupport = \"V\"\r\ncdlpath = \"W\" ; library\r\ncdestar = \"A,B,C\"\r\n"
     "other   = \"x\"\r\n"},
    {"set_listed_value_among_others", sample,
     {"--porcelain", "--set", "%D", "cdestar", "B", "support", "V"}, 0,
     "unchanged\t-\tcdestar\t-\treplaced\nchanged\t-\tsupport\t1\treplaced\n", "", CHANGED_SAMPLE},
    {"set_nothing_to_change", sample,
     {"--porcelain", "--set", "%D", "cdestar", "B", "support", "C:/OLD/SUP"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\nunchanged\t-\tsupport\t-\tkept\n", ""},
    {"set_refuses_all_for_one_value", sample,
     {"--porcelain", "--set", "%D", "support", "V", "cdlpath", "a\nb"}, 2,
     "refused\t-\tsupport\t-\tkept\nrefused\tvalue\tcdlpath\t-\tkept\n",
     "cfgset: value for 'cdlpath': holds a line feed, which config.dat cannot store\n"},
    {"set_strict_stops_on_a_skipped_pair", sample,
     {"--porcelain", "--strict", "--set", "%D", "support", "V", "lsppath", "W"}, 4,
     "skipped\t-\tsupport\t-\tkept\nskipped\tno-line\tlsppath\t-\tkept\n",
     "cfgset: %D/config.dat: no line begins with 'lsppath'\n"},
    // --dry-run: decides as the real run, writes nothing.
    {"dry_run_changed", sample, {"--porcelain", "--dry-run", "%D", "support", "V"}, 0,
     "changed\t-\tsupport\t1\treplaced\n", ""},
    {"dry_run_no_temp", temp_cannot_be_made, {"--porcelain", "--dry-run", "%D", "support", "V"},
     0, "skipped\tno-temp\tsupport\t-\tkept\n", ""},
    {"dry_run_strict_read_only", read_only, {"--strict", "--dry-run", "%D", "support", "V"}, 5, "",
     "cfgset: %D/config.dat: read-only\n"},
    // The grammar: exact words, in front of DIR, "--" ends them.
    {"end_of_options", sample, {"--porcelain", "--", "%D", "support", "V"}, 0,
     "changed\t-\tsupport\t1\treplaced\n", "", CHANGED_SAMPLE},
    {"unknown_option_alone", sample, {"--frobnicate"}, 2, "",
     "cfgset: unknown option '--frobnicate'\n" + TRY},
    {"misspelt_modifier", sample, {"--stict", "%D", "support", "V"}, 2, "",
     "cfgset: unknown option '--stict'\n" + TRY},
    {"abbreviated_modifier", sample, {"--verb", "%D", "support", "V"}, 2, "",
     "cfgset: unknown option '--verb'\n" + TRY},
    {"two_modes", sample, {"--set", "--get", "%D", "support"}, 2, "",
     "cfgset: one mode at a time, not '--get' as well\n" + TRY},
    {"get_takes_no_diff", sample, {"--diff", "--get", "%D", "support"}, 2, "",
     "cfgset: '--diff' does not go with '--get'\n" + TRY},
    {"set_wrong_count", sample, {"--set", "%D", "support", "V", "cdlpath"}, 2, "",
     "cfgset: wrong number of arguments for '--set': DIR KEY VALUE [KEY VALUE]...\n" + TRY},
    {"set_key_twice", sample, {"--set", "%D", "support", "V", "support", "W"}, 2, "",
     "cfgset: key 'support' given twice to '--set'\n" + TRY},
    {"remove_path_key", sample, {"--remove", "%D", "support", "V"}, 2, "",
     "cfgset: '--remove' takes items out of cdestar only, not 'support'\n" + TRY},
    {"remove_empty_value", sample, {"--remove", "%D", "cdestar", ""}, 2, "",
     "cfgset: '--remove' needs a VALUE: an empty one names no item\n" + TRY},
    {"modifier_wrong_count", sample, {"--verbose", "%D", "support"}, 2, "",
     "cfgset: wrong number of arguments: DIR KEY VALUE\n" + TRY},
    {"help_with_more", sample, {"--help", "--verbose"}, 2, "", "cfgset: '--help' goes alone\n" + TRY},
    // Several pairs only through --set: a value with an unquoted space must
    // not start writing.
    {"five_arguments_without_set", sample, {"%D", "support", "C:\\My", "Programs", "x"}, 0, "", ""},
};
// clang-format on

using CallTest = testing::TestWithParam<call_case>;

struct file_times {
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const file_times &o) const
    {
        return inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

file_times times_of(const fs::path &p)
{
    struct stat st {
    };
    if (lstat(p.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_ctim};
}

TEST_P(CallTest, SaysWhatItDid)
{
    const call_case &c = GetParam();
    SKIP_ON_WINDOWS("the names in the messages are written the POSIX way here");
    temp_dir dir;
    c.setup(dir.path());
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(with_dir(a, dir.path().string()));
    const auto before = snapshot(dir.path());
    const file_times times = times_of(dir / "config.dat");
    run_options opt;
    opt.file_size_limit = c.file_size_limit;
    const run_result r = run_cfgset(args, opt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, with_dir(c.err, dir.path().string()));
    if (before.count("config.$$$") == 0) {
        EXPECT_FALSE(has_temp(dir.path()));
    }
    if (c.after) {
        EXPECT_EQ(read_file(dir / "config.dat"), *c.after);
    } else {
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_TRUE(times_of(dir / "config.dat") == times) << "config.dat was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CallTest, testing::ValuesIn(CALL_CASES), cases::case_name);

// The man page's PORCELAIN section lists exactly the words the tool has and
// the fields of its line, and the table above sees each of them from a
// real run, but for those other tests see: not-permitted (WriteDeniedTest),
// not-durable (a directory sync that fails, fault_test.py), not-ours
// (the reporter's own table, report_test.cpp) and write-lost (an open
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
    for (const call_case &c : CALL_CASES) {
        if (std::find(c.args.begin(), c.args.end(), "--porcelain") == c.args.end())
            continue;
        std::istringstream out(c.out);
        for (std::string line; std::getline(out, line);) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, '\t');)
                fields.push_back(field);
            ASSERT_EQ(fields.size(), fields_shown) << c.name << ": " << line;
            seen.insert({fields[0], fields[1], fields[4]});
        }
    }
    EXPECT_EQ(seen, code);
}

// --diff gives what diff -u gives for the old and the new bytes, CR and
// all, so that patch makes the one into the other byte for byte; a dry
// run gives the same diff and writes nothing.
struct diff_case : cases::named {
    std::string in;
    std::vector<std::string> args; // after DIR
};

const diff_case DIFF_CASES[] = {
    {"cr_lf_file",
     "a\r\nsupport = \"C:/OLD\"\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n"
     "cdestar \"A\"\r\nj\r\n",
     {"support", "D:\\NEW"}},
    {"lf_file", "a\nsupport \"x\"\nb\n", {"support", "V"}},
    {"last_line_without_line_end", "a\r\nsupport \"x\"", {"support", "V"}},
    {"text_after_ctrl_z", "support \"x\"\r\n\x1agarbage\r\nmore", {"support", "V"}},
    {"several_settings",
     "cdestar \"A\"\r\nx\r\nsupport \"x\"\r\n",
     {"cdestar", "B", "support", "V"}},
};

using DiffTest = testing::TestWithParam<diff_case>;

TEST_P(DiffTest, PatchMakesTheNewFile)
{
    const diff_case &c = GetParam();
    SKIP_ON_WINDOWS("diff and patch run here on POSIX files");
    if (!have_command("diff") || !have_command("patch"))
        GTEST_SKIP() << "diff or patch is not installed";
    temp_dir dir;
    write_file(dir / "config.dat", c.in);
    const std::string name = (dir / "config.dat").string();
    std::vector<std::string> args = {"--diff", "--dry-run"};
    if (c.args.size() > 2)
        args.push_back("--set");
    args.push_back(dir.path().string());
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result dry = run_cfgset(args);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(read_file(dir / "config.dat"), c.in) << "a dry run wrote";
    args.erase(args.begin() + 1);
    const run_result real = run_cfgset(args);
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(real.out, dry.out);
    write_file(dir / "old", c.in);
    const run_result want =
        run_command({"diff", "-u", "--label", name, "--label", name, (dir / "old").string(), name});
    EXPECT_EQ(real.out, want.out);
    write_file(dir / "patch", real.out);
    const run_result patched =
        run_command({"patch", "-s", (dir / "old").string(), (dir / "patch").string()});
    EXPECT_EQ(patched.status, 0) << patched.err;
    EXPECT_EQ(read_file(dir / "old"), read_file(dir / "config.dat"));
}

INSTANTIATE_TEST_SUITE_P(Table, DiffTest, testing::ValuesIn(DIFF_CASES), cases::case_name);

// The porcelain lines come last, once the outcome is final.
TEST(Diff, PrecedesThePorcelainLinesAndIsEmptyWhenNothingChanges)
{
    temp_dir dir;
    sample(dir.path());
    const std::string d = tool_path(dir.path());
    const run_result r = run_cfgset({"--porcelain", "--diff", d, "cdestar", "C"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("--- ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nchanged\t-\tcdestar\t1\treplaced\n")) << r.out;
    // The harness takes a Windows program's CR LF for a console's line end.
    const std::string cr = windows_tool() ? "" : "\r";
    EXPECT_NE(r.out.find("\n-cdestar = \"A,B\"" + cr + "\n+cdestar = \"A,B,C\"" + cr + "\n"),
              std::string::npos)
        << r.out;
    const run_result again = run_cfgset({"--porcelain", "--diff", d, "cdestar", "C"});
    EXPECT_EQ(again.out, "unchanged\t-\tcdestar\t-\tkept\n");
}

// What an installer relies on, on every platform: a value read back as
// stored, and --strict's statuses for a mistyped key and DIR.
TEST(Callers, GetStrictAndPorcelainOnEveryPlatform)
{
    temp_dir dir;
    sample(dir.path());
    const std::string d = tool_path(dir.path());
    EXPECT_EQ(run_cfgset({"--porcelain", "--set", d, "support", "D:\\NEW", "cdestar", "C"}).out,
              "changed\t-\tsupport\t1\treplaced\nchanged\t-\tcdestar\t1\treplaced\n");
    EXPECT_EQ(run_cfgset({"--porcelain", d, "support", "D:\\NEW"}).out,
              "unchanged\t-\tsupport\t-\tkept\n");
    const run_result got = run_cfgset({"--get", d, "support"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "D:/NEW\n");
    EXPECT_EQ(run_cfgset({"--strict", d, "suport", "V"}).status, 2);
    EXPECT_EQ(run_cfgset({"--strict", tool_path(dir / "nowhere"), "support", "V"}).status, 3);
    EXPECT_EQ(run_cfgset({"--strict", d, "lsppath", "V"}).status, 4);
    EXPECT_EQ(run_cfgset({"--remove", d, "cdestar", "C"}).status, 0);
    EXPECT_EQ(run_cfgset({"--get", d, "cdestar"}).out, "A,B\n");
    EXPECT_FALSE(has_temp(dir.path()));
}

// A name or key holding a control character is quoted as a shell reads it
// back, so a message stays one line.
TEST(Messages, ControlCharactersKeepAMessageOnOneLine)
{
    SKIP_ON_WINDOWS("a line feed in a directory name");
    temp_dir top;
    const fs::path dir = top / "a\nb";
    fs::create_directories(dir);
    const run_result missing = run_cfgset({"--strict", dir.string(), "support", "V"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "cfgset: '" + top.path().string() +
                               "/a'$'\\n''b/config.dat': No such file or directory\n");
    const run_result key = run_cfgset({"--strict", dir.string(), "sup\tport", "V"});
    EXPECT_EQ(key.status, 2);
    EXPECT_EQ(key.err, "cfgset: key 'sup'$'\\t''port': not a key cfgset knows (did you mean "
                       "'support'?)\n");
    const run_result value = run_cfgset({dir.string(), "support", "it's\r"});
    EXPECT_EQ(value.status, 2);
    EXPECT_EQ(
        value.err,
        "cfgset: value for 'support': holds a carriage return, which config.dat cannot store\n");
}

// An uninstaller's --remove undoes its installer's add, byte for byte,
// whatever the list held and wherever a user's own items stand.
TEST(RemoveAfterAdd, GivesTheFileBack)
{
    const char *lists[] = {"", "SCREEN", "SCREEN,MOUSE", "SCREEN,,MOUSE", "MOUSE,MOUSE", "A,"};
    for (const char *list : lists) {
        temp_dir dir;
        const std::string before = std::string("; devices\r\ncdestar = \"") + list +
                                   "\" ; loaded\r\nx\r\ncdestar \"" + list + "\"\r\n";
        write_file(dir / "config.dat", before);
        const std::string d = tool_path(dir.path());
        for (const char *value : {"PLOTTER", "PLOTTER,DIGITIZER"}) {
            EXPECT_EQ(run_cfgset({"--porcelain", d, "cdestar", value}).out,
                      "changed\t-\tcdestar\t2\treplaced\n");
            EXPECT_EQ(run_cfgset({"--porcelain", d, "cdestar", value}).out,
                      "unchanged\t-\tcdestar\t-\tkept\n");
            EXPECT_EQ(run_cfgset({"--porcelain", "--remove", d, "cdestar", value}).out,
                      "changed\t-\tcdestar\t2\treplaced\n");
            EXPECT_EQ(read_file(dir / "config.dat"), before) << list << " " << value;
        }
    }
}

// A reader gone from stdout: status 1 and one line, never death by
// SIGPIPE, whether the caller's shell ignores the signal or not.  A diff
// that cannot be written stops the run before the rename; porcelain lines
// that cannot are said with whether config.dat was updated.  (A closed
// fd 1 is the null device from the start of the run, so a diff to it is
// written, and the update goes on.)
struct pipe_case : cases::named {
    std::vector<std::string> args; // before DIR
    std::string err;               // after "cfgset: stdout: Broken pipe"
    bool updated;
};

const pipe_case PIPE_CASES[] = {
    {"diff", {"--diff"}, "", false},
    {"diff_and_porcelain", {"--diff", "--porcelain"}, "", false},
    {"porcelain_after_the_rename", {"--porcelain"}, " (config.dat is updated)", true},
    {"porcelain_of_a_dry_run", {"--porcelain", "--dry-run"}, "", false},
};

using ClosedPipeTest = testing::TestWithParam<pipe_case>;

TEST_P(ClosedPipeTest, IsStatusOneAndOneLine)
{
    const pipe_case &c = GetParam();
    SKIP_ON_WINDOWS("POSIX descriptors and signals");
    for (const std::string trap : {"", "trap '' PIPE; "}) {
        temp_dir dir;
        sample(dir.path());
        std::string call = std::string("'") + CFGSET_BIN + "'";
        for (const std::string &a : c.args)
            call += " " + a;
        call += " '" + dir.path().string() + "' support V";
        const run_result r =
            run_command({"sh", "-c", trap + "{ sleep 0.3; " + call + "; echo $? >&2; } | true"});
        EXPECT_EQ(r.err, "cfgset: stdout: Broken pipe" + c.err + "\n1\n") << trap;
        EXPECT_EQ(read_file(dir / "config.dat") != SAMPLE, c.updated) << trap;
        EXPECT_FALSE(has_temp(dir.path())) << trap;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedPipeTest, testing::ValuesIn(PIPE_CASES), cases::case_name);

// stdout closed: the null device takes the diff, and the update goes on.
TEST(Diff, ToAClosedStdoutIsWritten)
{
    SKIP_ON_WINDOWS("POSIX descriptors");
    temp_dir dir;
    sample(dir.path());
    const std::string call =
        std::string("'") + CFGSET_BIN + "' --diff '" + dir.path().string() + "' support V";
    const run_result r = run_command({"sh", "-c", call + " >&-; echo $? >&2"});
    EXPECT_EQ(r.err, "0\n");
    EXPECT_NE(read_file(dir / "config.dat"), SAMPLE);
    EXPECT_FALSE(has_temp(dir.path()));
}

// A run with nothing to change keeps config.dat itself: its inode, its
// time of change, and so the hard links to it.
TEST(NothingToChange, KeepsTheFileAndItsHardLinks)
{
    SKIP_ON_WINDOWS("POSIX inodes and hard links");
    const std::vector<std::vector<std::string>> calls = {
        {"support", "D:\\NEW"},
        {"--set", "support", "D:\\NEW", "cdestar", "C"},
        {"--remove", "cdestar", "A"},
    };
    for (const auto &call : calls) {
        temp_dir dir;
        sample(dir.path());
        fs::create_hard_link(dir / "config.dat", dir / "linked.dat");
        std::vector<std::string> args = call;
        args.insert(args.begin() + (call[0].starts_with("--") ? 1 : 0), dir.path().string());
        ASSERT_EQ(run_cfgset(args).status, 0);
        const std::string once = read_file(dir / "config.dat");
        // The first run replaced the file, and the link kept the old one.
        const fs::path linked = dir / "linked.dat";
        ASSERT_EQ(run_command({"ln", "-f", (dir / "config.dat").string(), linked.string()}).status,
                  0);
        const file_times times = times_of(dir / "config.dat");
        ASSERT_EQ(run_cfgset(args).status, 0);
        EXPECT_TRUE(times_of(dir / "config.dat") == times) << call[0] << ": rewritten";
        EXPECT_EQ(read_file(dir / "linked.dat"), once) << call[0];
        EXPECT_EQ(fs::hard_link_count(dir / "config.dat"), 2u) << call[0];
    }
}

// The second run of an installer: no config.$$$, no fsync, no rename; and
// a stale config.$$$ of a killed run still goes, under the lock.
TEST(NothingToChange, MakesNoCopyNoSyncNoRename)
{
    SKIP_ON_WINDOWS("strace sees Wine, not the tool's Win32 calls");
    if (!have_command("strace"))
        GTEST_SKIP() << "strace is not installed";
    const std::vector<std::vector<std::string>> calls = {
        {"support", "C:\\OLD\\SUP"},
        {"cdestar", "B"},
        {"--set", "cdestar", "A", "support", "C:/OLD/SUP"},
        {"--remove", "cdestar", "X"},
        {"--porcelain", "--strict", "cdlpath", "C:/OLD/CDL"}};
    for (const auto &call : calls) {
        temp_dir dir;
        sample(dir.path());
        write_file(dir / "config.$$$", "stale");
        const std::string log = (dir / "trace").string();
        const std::string calls =
            "trace=openat,flock,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat";
        const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
        std::vector<std::string> argv = {"strace",      "-f", "-o",  log,       "-E",
                                         no_leak_check, "-e", calls, CFGSET_BIN};
        std::size_t at = argv.size();
        argv.insert(argv.end(), call.begin(), call.end());
        argv.insert(argv.begin() + at +
                        (call[0].starts_with("--") ? (call[1].starts_with("--") ? 2 : 1) : 0),
                    dir.path().string());
        const run_result r = run_command(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string trace = read_file(log);
        EXPECT_EQ(trace.find("fsync("), std::string::npos) << trace;
        EXPECT_EQ(trace.find("rename"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("O_CREAT"), std::string::npos) << trace;
        EXPECT_NE(trace.find("flock("), std::string::npos) << trace;
        EXPECT_LT(trace.find("flock("), trace.find("unlinkat(")) << trace;
        EXPECT_EQ(read_file(dir / "config.dat"), SAMPLE);
        EXPECT_FALSE(has_temp(dir.path())) << "the stale config.$$$ stayed";
    }
}

// An installer under set -eu with --strict stops at a mistyped DIR, and a
// second run of it succeeds as the first did.
TEST(Installer, StrictStopsOnAMistypedDirectoryAndRunsTwice)
{
    SKIP_ON_WINDOWS("a POSIX sh script");
    temp_dir dir;
    fs::create_directories(dir / "cad");
    write_file(dir / "cad" / "config.dat", SAMPLE);
    const std::string script = std::string("set -eu\n") + "CFGSET='" + CFGSET_BIN + "'\n" +
                               "DIR=$1\n"
                               "\"$CFGSET\" --strict --set \"$DIR\" support \"$DIR/SUPPORT\" "
                               "cdlpath \"$DIR/LIB\"\n"
                               "\"$CFGSET\" --strict \"$DIR\" cdestar PLOTTER\n"
                               "echo installed\n";
    write_file(dir / "install.sh", script);
    const std::string good = (dir / "cad").string();
    for (int run = 0; run < 2; ++run) {
        const run_result r = run_command({"sh", (dir / "install.sh").string(), good});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "installed\n");
    }
    EXPECT_NE(read_file(dir / "cad" / "config.dat").find("cdestar = \"A,B,PLOTTER\""),
              std::string::npos);
    const run_result typo = run_command({"sh", (dir / "install.sh").string(), good + "x"});
    EXPECT_EQ(typo.status, 3);
    EXPECT_EQ(typo.out, "");
    EXPECT_EQ(typo.err, "cfgset: " + good + "x/config.dat: No such file or directory\n");
}

// Install directories carry any name: outside the ANSI code page, and
// longer than MAX_PATH on Windows.  Each is updated as any other.
struct name_case : cases::named {
    std::string below; // the directory, below the test's own
};

const name_case NAME_CASES[] = {
    {"cjk", "\xe6\x9d\x8e\xe5\x9b\x9b/cad"}, // 李四
    {"latin", "Zo\xc3\xab"},                 // Zoë
    {"longer_than_max_path",
     std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c')},
};

using NameTest = testing::TestWithParam<name_case>;

TEST_P(NameTest, DirectoryOfAnyNameIsUpdated)
{
    temp_dir top;
    const fs::path dir = top / GetParam().below;
    fs::create_directories(dir);
    write_file(dir / "config.dat", SAMPLE);
    expect_quiet_success(run_cfgset({tool_path(dir), "support", "D:\\NEW"}), dir);
    std::string want = SAMPLE;
    want.replace(want.find("C:/OLD/SUP"), 10, "D:/NEW");
    EXPECT_EQ(read_file(dir / "config.dat"), want);
}

INSTANTIATE_TEST_SUITE_P(Table, NameTest, testing::ValuesIn(NAME_CASES), cases::case_name);

// The value goes into config.dat as the system gives text: on Windows in
// the ANSI code page (code page 1252 under Wine here), never as a "?" for
// what that code page lacks; on POSIX as the bytes given.
TEST(ValueBytes, FollowTheSystemsText)
{
    temp_dir dir;
    sample(dir.path());
    expect_quiet_success(run_cfgset({tool_path(dir.path()), "cdestar", "\xc3\x89"}), dir.path());
    const std::string e_acute = windows_tool() ? "\xc9" : "\xc3\x89";
    EXPECT_NE(read_file(dir / "config.dat").find("\"A,B," + e_acute + "\""), std::string::npos)
        << read_file(dir / "config.dat");

    const auto before = snapshot(dir.path());
    const run_result r = run_cfgset({tool_path(dir.path()), "cdestar", "\xe6\x9d\x8e"}); // 李
    if (windows_tool()) {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "cfgset: value for 'cdestar': holds a character the ANSI code page "
                         "lacks, which config.dat cannot store\n");
        EXPECT_EQ(snapshot(dir.path()), before);
    } else {
        expect_quiet_success(r, dir.path());
        EXPECT_NE(read_file(dir / "config.dat").find(",\xe6\x9d\x8e\""), std::string::npos);
    }
}

// A value that a quoted field of a DOS line cannot hold is refused before
// anything is opened.
TEST(UnstorableValue, IsRefusedWithStatusTwo)
{
    const std::pair<std::string, std::string> values[] = {{"a\"b", "a double quote"},
                                                          {"a\rb", "a carriage return"},
                                                          {"a\nb", "a line feed"},
                                                          {"a\x1a"
                                                           "b",
                                                           "a Ctrl-Z"}};
    for (const auto &[value, what] : values) {
        temp_dir dir;
        sample(dir.path());
        const auto before = snapshot(dir.path());
        const run_result r = run_cfgset({tool_path(dir.path()), "support", value});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "cfgset: value for 'support': holds " + what +
                             ", which config.dat cannot store\n");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(Options, HelpAndVersionGoToStdout)
{
    const run_result help = run_cfgset({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: cfgset DIR KEY VALUE\n"
                             "       cfgset [MODIFIER]... [--] DIR KEY VALUE\n",
                             0),
              0u)
        << help.out;
    for (const char *word : {"--verbose", "--porcelain", "--strict", "--dry-run", "--diff", "--set",
                             "--remove", "--get"})
        EXPECT_NE(help.out.find("\n  " + std::string(word) + " "), std::string::npos) << word;
    EXPECT_EQ(help.err, "");
    for (const config_key &key : CONFIG_KEYS)
        EXPECT_NE(help.out.find(key.name), std::string::npos) << key.name;
    for (const char *status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  "})
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
    const run_result version = run_cfgset({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("cfgset " CFGSET_VERSION "\nCopyright ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
    EXPECT_EQ(version.err, "");
}

// A copy cut short by a failing write must never replace config.dat.
TEST(WriteFailure, LeavesConfigUnchanged)
{
    temp_dir dir;
    std::string big;
    while (big.size() < 1024 * 1024)
        big += "support \"C:/OLD\" and some text to make the line longer\r\n";
    write_file(dir / "config.dat", big);
    run_options opt;
    opt.file_size_limit = 256 * 1024;
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The system's own words for the failure differ between the platforms,
    // and so do the forms of the name.
    EXPECT_EQ(r.err.rfind("cfgset: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("config.$$$: "), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!windows_tool()) {
        EXPECT_EQ(r.err, "cfgset: " + dir.path().string() + "/config.$$$: File too large\n");
    }
    EXPECT_EQ(read_file(dir / "config.dat"), big);
    EXPECT_FALSE(has_temp(dir.path()));
}

TEST(StaleTemp, IsReplacedNotReused)
{
    temp_dir dir;
    sample(dir.path());
    write_file(dir / "config.$$$", std::string(100000, 'z'));
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"});
    expect_quiet_success(r, dir.path());
    EXPECT_EQ(read_file(dir / "config.dat").find('z'), std::string::npos);
}

TEST(StaleTemp, PlantedLinkDoesNotRedirectTheWrite)
{
    // Wine shows a unix symbolic link to Win32 as the file it points to,
    // and its DeleteFile removes that file; Windows removes the link.
    SKIP_ON_WINDOWS("under Wine a symbolic link is not seen as one");
    temp_dir dir;
    sample(dir.path());
    write_file(dir / "victim", "precious\n");
    fs::create_symlink(dir / "victim", dir / "config.$$$");
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"});
    expect_quiet_success(r, dir.path());
    EXPECT_EQ(read_file(dir / "victim"), "precious\n");
    EXPECT_NE(read_file(dir / "config.dat").find("support = \"V\""), std::string::npos);
}

TEST(SymbolicLink, TheFileItNamesIsUpdated)
{
    temp_dir dir;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "app");
    write_file(dir / "real" / "config.dat", SAMPLE);
    fs::create_symlink("../real/config.dat", dir / "app" / "config.dat");
    const run_result r = run_cfgset({tool_path(dir / "app"), "support", "V"});
    expect_quiet_success(r, dir / "app");
    EXPECT_FALSE(has_temp(dir / "real"));
    EXPECT_TRUE(fs::is_symlink(dir / "app" / "config.dat"));
    EXPECT_NE(read_file(dir / "real" / "config.dat").find("support = \"V\""), std::string::npos);
}

// The names are built with "\", which is no separator here.
TEST(DirectoryArgument, BackslashesNameTheDirectory)
{
    for (const char *arg : {"a\\b", "a\\\\b", "a\\b\\", "a/b"}) {
        temp_dir dir;
        fs::create_directories(dir / "a" / "b");
        write_file(dir / "a" / "b" / "config.dat", "support \"x\"\n");
        run_options opt;
        opt.cwd = dir.path();
        const run_result r = run_cfgset({arg, "support", "V"}, opt);
        expect_quiet_success(r, dir / "a" / "b");
        EXPECT_EQ(read_file(dir / "a" / "b" / "config.dat"), "support \"V\"\r\n") << arg;
    }
}

// On POSIX a DIR that begins with two separators is rooted as any other:
// "\\" is one "/", and "//" is "/".  On Windows it names a share or a
// device, which scripts/windows runs the tables through.
TEST(DirectoryArgument, LeadingPairIsTheRootOnPosix)
{
    SKIP_ON_WINDOWS("a leading pair begins a share or a device name there");
    temp_dir dir;
    write_file(dir / "config.dat", "support \"x\"\n");
    const std::string below = fs::absolute(dir.path()).string().substr(1);
    std::string backslashed = below;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const std::pair<std::string, std::string> runs[] = {{"\\\\" + backslashed, "A"},
                                                        {"//" + below, "B"}};
    for (const auto &[arg, value] : runs) {
        expect_quiet_success(run_cfgset({arg, "support", value}), dir.path());
        EXPECT_EQ(read_file(dir / "config.dat"), "support \"" + value + "\"\r\n") << arg;
    }
}

// Runs at once on one directory, some adding to the list and some setting
// paths, must not lose each other's updates.
TEST(Concurrency, NoUpdateIsLost)
{
    constexpr int RUNS = 64;
    constexpr int ROUNDS = 5;
    const std::string tail = "; the rest of the file\r\nother   = \"x\"\r\n";
    for (int round = 0; round < ROUNDS; ++round) {
        temp_dir dir;
        write_file(dir / "config.dat", "support \"a\"\r\ncdestar \"\"\r\nmacpath \"m\"\r\n" + tail);
        std::vector<pid_t> pids;
        for (int i = 0; i < RUNS; ++i) {
            const std::string key = i % 4 == 0 ? "support" : i % 4 == 1 ? "macpath" : "cdestar";
            const std::string value = "V" + std::to_string(i);
            pids.push_back(spawn_cfgset({tool_path(dir.path()), key, value}));
        }
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = read_file(dir / "config.dat");
        std::vector<std::string> listed = field_items(text, "cdestar");
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> added;
        for (int i = 0; i < RUNS; ++i)
            if (i % 4 >= 2)
                added.push_back("V" + std::to_string(i));
        std::sort(added.begin(), added.end());
        EXPECT_EQ(listed, added) << "round " << round << ": " << text;
        for (const std::string key : {"support", "macpath"}) {
            const std::vector<std::string> path = field_items(text, key);
            ASSERT_EQ(path.size(), 1u) << text;
            const int writer = std::stoi(path[0].substr(1));
            EXPECT_EQ(writer % 4, key == "support" ? 0 : 1) << text;
        }
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
        EXPECT_FALSE(has_temp(dir.path()));
    }
}

// The order of the calls is what keeps config.dat whole through a crash:
// the copy reaches the disk before it takes the name, the directory entry
// after, and config.dat is never without content on the way.
TEST(Replacement, SyncsTheCopyThenRenamesThenSyncsTheDirectory)
{
    SKIP_ON_WINDOWS("strace sees Wine, not the tool's Win32 calls");
    if (!have_command("strace"))
        GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    sample(dir.path());
    const std::string log = (dir / "trace").string();
    const run_result r =
        run_command({"strace", "-o", log,
                     // LeakSanitizer cannot work under ptrace.
                     "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                     "trace=openat,flock,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat",
                     CFGSET_BIN, dir.path().string(), "support", "V"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> calls;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    // strace pads the result to a column; only the call and "= 0" matter.
    auto find = [&calls](const std::string &part, std::size_t from = 0) {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].find(part) != std::string::npos)
                return i;
        return calls.size();
    };
    auto fd_of = [&calls](std::size_t at) { return calls[at].substr(calls[at].rfind("= ") + 2); };
    auto succeeded = [&calls](std::size_t at) {
        return at < calls.size() && calls[at].size() >= 3 &&
               calls[at].compare(calls[at].size() - 3, 3, "= 0") == 0;
    };
    // Everything happens in the directory the run opened and locked.
    const std::size_t open_dir = find("\".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)");
    ASSERT_LT(open_dir, calls.size()) << read_file(log);
    const std::string dir_fd = fd_of(open_dir);
    // LOCK_NB too: a run waits for a lock only while its holder is at work.
    const std::size_t lock = find("flock(" + dir_fd + ", LOCK_EX", open_dir);
    const std::size_t unlink_stale = find("unlinkat(" + dir_fd + ", \"config.$$$\", 0)");
    const std::size_t create = find(
        "openat(" + dir_fd + ", \"config.$$$\", O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600)");
    const std::size_t rename =
        find("renameat(" + dir_fd + ", \"config.$$$\", " + dir_fd + ", \"config.dat\") = 0");
    ASSERT_LT(create, calls.size()) << read_file(log);
    ASSERT_LT(rename, calls.size()) << read_file(log);
    EXPECT_TRUE(succeeded(lock)) << read_file(log);
    EXPECT_LT(lock, unlink_stale);
    EXPECT_LT(unlink_stale, create);
    const std::size_t sync_temp = find("fsync(" + fd_of(create) + ")", create);
    EXPECT_LT(sync_temp, rename);
    EXPECT_TRUE(succeeded(sync_temp));
    const std::size_t sync_dir = find("fsync(" + dir_fd + ")", rename);
    EXPECT_TRUE(succeeded(sync_dir)) << read_file(log);
    EXPECT_EQ(find("\"config.dat\", 0)"), calls.size()) << "config.dat unlinked";
}

#ifndef CFGSET_SANITIZED
// A large file streams through fixed buffers.
TEST(Memory, LargeFileInBoundedMemory)
{
    SKIP_ON_WINDOWS("Wine's own memory would be measured");
    temp_dir dir;
    std::string chunk;
    while (chunk.size() < 1024 * 1024)
        chunk += "prtpath \"C:/SOME/PATH/TO/A/PRINTER\" ; comment text\r\n";
    {
        std::ofstream out(dir / "config.dat", std::ios::binary);
        out << "support \"a\"\r\n";
        for (int i = 0; i < 64; ++i)
            out << chunk;
    }
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"});
    expect_quiet_success(r, dir.path());
    EXPECT_LT(r.max_rss_kib, 8 * 1024);
    EXPECT_EQ(fs::file_size(dir / "config.dat"), 13 + 64 * chunk.size());
}
#endif

} // namespace
