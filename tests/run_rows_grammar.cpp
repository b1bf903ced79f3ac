// The end-to-end rows of the command line's grammar: exact words, in front
// of DIR, "--" ends them; the default call of a wrong count (run_table.h).
#include "run_table.h"

namespace
{

// One row a case, laid out by hand.
// clang-format off
const run_row ROWS[] = {
    // The grammar: exact words, in front of DIR, "--" ends them.
    {"end_of_options", on::any, sample, {"--porcelain", "--", "%D", "support", "V"}, 0,
     "changed\t-\tsupport\t1\treplaced\n", "", CHANGED_SAMPLE},
    {"unknown_option_alone", on::any, sample, {"--frobnicate"}, 2, "",
     "cfgset: unknown option '--frobnicate'\n" + TRY},
    {"misspelt_modifier", on::any, sample, {"--stict", "%D", "support", "V"}, 2, "",
     UNKNOWN_STICT},
    {"abbreviated_modifier", on::any, sample, {"--verb", "%D", "support", "V"}, 2, "",
     "cfgset: unknown option '--verb'\n" + TRY},
    {"two_modes", on::any, sample, {"--set", "--get", "%D", "support"}, 2, "",
     "cfgset: one mode at a time, not '--get' as well\n" + TRY},
    {"get_takes_no_diff", on::any, sample, {"--diff", "--get", "%D", "support"}, 2, "",
     "cfgset: '--diff' does not go with '--get'\n" + TRY},
    {"set_wrong_count", on::any, sample, {"--set", "%D", "support", "V", "cdlpath"}, 2, "",
     "cfgset: wrong number of arguments for '--set': DIR KEY VALUE [KEY VALUE]...\n" + TRY},
    {"set_key_twice", on::any, sample, {"--set", "%D", "support", "V", "support", "W"}, 2, "",
     "cfgset: key 'support' given twice to '--set'\n" + TRY},
    {"remove_path_key", on::any, sample, {"--remove", "%D", "support", "V"}, 2, "",
     "cfgset: '--remove' takes items out of cdestar only, not 'support'\n" + TRY},
    {"remove_empty_value", on::any, sample, {"--remove", "%D", "cdestar", ""}, 2, "",
     "cfgset: '--remove' needs a VALUE: an empty one names no item\n" + TRY},
    {"modifier_wrong_count", on::any, sample, {"--verbose", "%D", "support"}, 2, "",
     "cfgset: wrong number of arguments: DIR KEY VALUE\n" + TRY},
    {"help_with_more", on::any, sample, {"--help", "--verbose"}, 2, "", "cfgset: '--help' goes alone\n" + TRY},
    // Several pairs only through --set: a value with an unquoted space must
    // not start writing.
    {"five_arguments_without_set", on::any, sample, {"%D", "support", "C:\\My", "Programs", "x"}, 0, "", ""},
    // The default call stays silent and its status 0 on a wrong count:
    // callers rely on it.
    {"no_arguments", on::any, sample, {}, 0, "", ""},
    {"one_argument", on::any, sample, {"%D"}, 0, "", ""},
    {"two_arguments", on::any, sample, {"%D", "support"}, 0, "", ""},
    {"four_arguments", on::any, sample, {"%D", "support", "V", "extra"}, 0, "", ""},
};
// clang-format on

} // namespace

std::span<const run_row> grammar_rows()
{
    return ROWS;
}
