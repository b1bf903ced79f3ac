// The end-to-end rows of what a run says it did: each outcome with
// --porcelain, --strict's statuses, --get (run_table.h).
#include "run_table.h"

namespace
{

// A directory whose name is longer than any file system's limit: there
// can be no such directory.
const std::string TOO_LONG = "%D/" + std::string(300, 'n');
// Built from TOO_LONG, so it must stay below it: strings of one file are initialized in the order
// they stand. The "%D" inside is expanded twice over in a run, by tool_path in the arguments and
// by the plain directory in the expected stderr. As the message names DIR, the rows that expect it
// are on::posix; skipped_name_too_long can be on::any because it passes the same name but expects
// an empty stderr. Without --strict or --get the name counts as a missing config.dat, status 0;
// with either it is an error, status 3.
const std::string NAME_TOO_LONG = "cfgset: " + TOO_LONG + "/config.dat: File name too long\n";

// Holds no "%D", so rows of both builds may expect it. The empty argument reaches the tool as it
// is, since there is no "%D" in it to expand. Neither row sets `below`, so the sample lies in the
// run's own working directory: a tool that took "" for the current directory would change that
// config.dat, and the check for an unchanged file would fail. With --porcelain the same message
// still goes to stderr, beside the refused line on stdout.
const std::string EMPTY_DIRECTORY = "cfgset: directory: is empty, which names no directory\n";

// One row a case, laid out by hand.
// clang-format off
const run_row ROWS[] = {
    // Outcomes, with --porcelain.
    {"changed", on::any, sample, {"--porcelain", "%D", "support", "V"}, 0, "changed\t-\tsupport\t1\treplaced\n", "",
     CHANGED_SAMPLE},
    {"unchanged_value_there", on::any, sample, {"--porcelain", "%D", "support", "C:\\OLD\\SUP"}, 0,
     "unchanged\t-\tsupport\t-\tkept\n", ""},
    {"unchanged_listed", on::any, sample, {"--porcelain", "%D", "cdestar", "B"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    // config.dat replaced for its line ends alone: the setting changed nothing.
    {"skipped_unknown_key_line_ends_replaced", on::any, lf_file, {"--porcelain", "%D", "foobarx", "V"}, 0,
     "skipped\tunknown-key\tfoobarx\t-\treplaced\n", "", "support \"a\"\r\ncdestar \"A\"\r\n"},
    {"skipped_no_line_line_ends_replaced", on::any, lf_file, {"--porcelain", "%D", "lsppath", "V"}, 0,
     "skipped\tno-line\tlsppath\t-\treplaced\n", "", "support \"a\"\r\ncdestar \"A\"\r\n"},
    {"skipped_unknown_key", on::any, sample, {"--porcelain", "%D", "foobarx", "V"}, 0,
     "skipped\tunknown-key\tfoobarx\t-\tkept\n", ""},
    {"skipped_no_line", on::any, sample, {"--porcelain", "%D", "lsppath", "V"}, 0,
     "skipped\tno-line\tlsppath\t-\tkept\n", ""},
    {"skipped_missing", on::any, nothing, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tmissing\tsupport\t-\tkept\n", ""},
    {"skipped_not_regular", on::any, directory, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tnot-regular\tsupport\t-\tkept\n", ""},
    {"skipped_read_only", on::any, read_only, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tread-only\tsupport\t-\tkept\n", ""},
    {"skipped_no_temp", on::any, temp_cannot_be_made, {"--porcelain", "%D", "support", "V"}, 0,
     "skipped\tno-temp\tsupport\t-\tkept\n", ""},
    {"failed_io", on::posix, large_file, {"--porcelain", "%D", "support", "V"}, 1, "failed\tio\tsupport\t-\tkept\n",
     "cfgset: %D/config.$$$: File too large\n", UNCHANGED, "", 256 * 1024},
    {"refused_value", on::any, sample, {"--porcelain", "%D", "support", "a\"b"}, 2,
     "refused\tvalue\tsupport\t-\tkept\n",
     "cfgset: value for 'support': holds a double quote, which config.dat cannot store\n"},
    {"refused_usage", on::any, sample, {"--porcelain", "--stict", "%D", "support", "V"}, 2,
     "refused\tusage\t-\t-\tkept\n", UNKNOWN_STICT},
    {"refused_empty_directory", on::any, sample, {"--porcelain", "", "support", "V"}, 2,
     "refused\tusage\tsupport\t-\tkept\n", EMPTY_DIRECTORY},
    {"empty_directory_argument", on::any, sample, {"", "support", "V"}, 2, "", EMPTY_DIRECTORY},
    // --strict: a skipped setting is an error; unchanged and changed never are.
    {"strict_changed", on::any, sample, {"--strict", "%D", "support", "V"}, 0, "", "", CHANGED_SAMPLE},
    {"strict_unchanged", on::any, sample, {"--strict", "%D", "cdestar", "A"}, 0, "", ""},
    {"strict_unknown_key", on::any, sample, {"--strict", "--porcelain", "%D", "suport", "V"}, 2,
     "skipped\tunknown-key\tsuport\t-\tkept\n",
     "cfgset: key 'suport': not a key cfgset knows (did you mean 'support'?)\n"},
    {"strict_missing", on::posix, nothing, {"--strict", "%D", "support", "V"}, 3, "",
     NO_SUCH_CONFIG},
    {"skipped_name_too_long", on::any, nothing, {"--porcelain", TOO_LONG, "support", "V"}, 0,
     "skipped\tmissing\tsupport\t-\tkept\n", ""},
    {"strict_name_too_long", on::posix, nothing, {"--strict", TOO_LONG, "support", "V"}, 3, "",
     NAME_TOO_LONG},
    {"get_name_too_long", on::posix, nothing, {"--get", TOO_LONG, "support"}, 3, "",
     NAME_TOO_LONG},
    {"strict_not_regular", on::posix, directory, {"--strict", "%D", "support", "V"}, 3, "",
     "cfgset: %D/config.dat: not a regular file\n"},
    {"strict_no_line", on::posix, sample, {"--strict", "%D", "lsppath", "V"}, 4, "",
     NO_LSPPATH_LINE},
    // Not even the line ends are written.
    {"strict_no_line_lf_file", on::posix, lf_file, {"--strict", "%D", "lsppath", "V"}, 4, "",
     NO_LSPPATH_LINE},
    {"strict_read_only", on::posix, read_only, {"--strict", "%D", "support", "V"}, 5, "",
     READ_ONLY_CONFIG},
    // Decided from the bytes before the need to write.
    {"strict_read_only_holding_the_value", on::any, read_only,
     {"--strict", "--porcelain", "%D", "support", "C:/OLD/SUP"}, 0, "unchanged\t-\tsupport\t-\tkept\n",
     ""},
    {"get_read_only", on::any, read_only, {"--get", "%D", "cdlpath"}, 0, "C:/OLD/CDL\n", ""},
    {"strict_no_temp", on::posix, temp_cannot_be_made, {"--strict", "%D", "support", "V"}, 5, "",
     "cfgset: %D/config.$$$: cannot be created: Is a directory\n"},
    // --get: the bytes as stored, without the quotes.
    {"get_path", on::any, sample, {"--get", "%D", "support"}, 0, "C:/OLD/SUP\n", ""},
    {"get_list", on::any, sample, {"--strict", "--get", "%D", "cdestar"}, 0, "A,B\n", ""},
    {"get_first_line_with_a_value", on::any, several_supports, {"--get", "%D", "support"}, 0, "a\n", ""},
    {"get_no_line", on::posix, sample, {"--get", "%D", "lsppath"}, 4, "",
     "cfgset: %D/config.dat: no line begins with 'lsppath' and holds a value\n"},
    {"get_missing", on::posix, nothing, {"--get", "%D", "support"}, 3, "",
     NO_SUCH_CONFIG},
    {"get_unknown_key", on::any, sample, {"--get", "%D", "units"}, 2, "",
     "cfgset: key 'units': not a key cfgset knows\n"},};
// clang-format on

} // namespace

// The --porcelain rows here also feed the test of the man page's words, which gathers fields 1, 2
// and 5 of each expected line: "failed\tio\tsupport\t-\tkept" adds failed, io and kept. Taking out
// a row that alone prints some word makes that test fail, even though every remaining row still
// passes.
std::span<const run_row> outcome_rows()
{
    // The span takes its length from the array, so a new row needs no count kept in step. It owns
    // nothing, but ROWS lives as long as the program, so the view stays valid for any caller. The
    // rows hold strings and functions built at start-up: read them only once this file's statics
    // are initialized, not from another file's static initializer.
    return ROWS;
}
