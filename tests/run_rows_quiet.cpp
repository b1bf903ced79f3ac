// The end-to-end rows of the default call, which says nothing, and of
// --verbose, which does what it does and says what that was: each
// --verbose row follows the quiet row of its set-up and arguments, or
// names it (run_table.h).
#include "run_table.h"

namespace
{

void list_after_path_lines(const fs::path &d)
{
    write_file(d / "config.dat", "support \"a\"\r\ncdestar \"X,A\"\r\n\x1a");
}

const std::string TWO_VS = "macpath \"V\"\r\nmacpath \"V\"\r\n";

// One row a case, laid out by hand.
// clang-format off
const run_row ROWS[] = {
    // Nothing to do: the directory is left as it was, and nothing is said.
    {"missing_config", on::any, nothing, {"%D", "support", "V"}, 0, "", ""},
    {"verbose_missing_config", on::posix, nothing, {"--verbose", "%D", "support", "V"}, 0, "",
     "cfgset: %D/config.dat: nothing to do: No such file or directory\n"},
    {"read_only_config", on::any, read_only, {"%D", "support", "V"}, 0, "", ""},
    {"verbose_read_only_config", on::posix, read_only, {"--verbose", "%D", "support", "V"}, 0, "",
     "cfgset: %D/config.dat: nothing to do: read-only\n"},
    {"config_is_a_directory", on::any, directory, {"%D", "support", "V"}, 0, "", ""},
    {"verbose_config_is_a_directory", on::posix, directory, {"--verbose", "%D", "support", "V"}, 0, "",
     "cfgset: %D/config.dat: nothing to do: not a regular file\n"},
    // Windows has no FIFO in a directory.
    {"config_is_a_fifo", on::posix, fifo, {"%D", "support", "V"}, 0, "", ""},
    {"temp_cannot_be_created", on::any, temp_cannot_be_made, {"%D", "support", "V"}, 0, "", ""},
    {"verbose_temp_cannot_be_created", on::posix, temp_cannot_be_made, {"--verbose", "%D", "support", "V"}, 0, "",
     "cfgset: %D/config.$$$: nothing to do: cannot be created: Is a directory\n"},
    {"value_listed", on::any, sample_with_ctrl_z, {"%D", "cdestar", "B"}, 0, "", ""},
    {"value_listed_after_edited_lines", on::any, list_after_path_lines, {"%D", "cdestar", "A"}, 0, "", ""},
    {"empty_list_value", on::any, sample_with_ctrl_z, {"%D", "cdestar", ""}, 0, "", ""},
    {"quiet_value_listed", on::any, sample, {"%D", "cdestar", "B"}, 0, "", ""},
    {"verbose_value_listed", on::posix, sample, {"--verbose", "%D", "cdestar", "B"}, 0, "",
     "cfgset: %D/config.dat: nothing to do: 'B' is listed already\n"},
    // Lines changed, or none.
    {"quiet_one_line_changed", on::any, sample, {"%D", "support", "V"}, 0, "", "", CHANGED_SAMPLE},
    {"verbose_one_line_changed", on::posix, sample, {"--verbose", "%D", "support", "V"}, 0, "",
     "cfgset: %D/config.dat: 1 line changed\n", CHANGED_SAMPLE},
    {"quiet_lines_changed", on::any, two_macpaths, {"%D", "macpath", "V"}, 0, "", "", TWO_VS},
    {"verbose_lines_changed", on::posix, two_macpaths, {"--verbose", "%D", "macpath", "V"}, 0, "",
     "cfgset: %D/config.dat: 2 lines changed\n", TWO_VS},
    {"quiet_value_there_already", on::any, two_macpaths, {"%D", "macpath", "a"}, 0, "", ""},
    {"verbose_value_there_already", on::posix, two_macpaths, {"--verbose", "%D", "macpath", "a"}, 0, "",
     "cfgset: %D/config.dat: 2 lines begin with 'macpath', none changed\n"},
    {"quiet_no_line_selected", on::any, sample, {"%D", "lsppath", "V"}, 0, "", ""},
    {"verbose_no_line_selected", on::posix, sample, {"--verbose", "%D", "lsppath", "V"}, 0, "",
     NO_LSPPATH_LINE},
    {"quiet_key_with_a_typo", on::any, sample, {"%D", "suport", "V"}, 0, "", ""},
    {"verbose_key_with_a_typo", on::posix, sample, {"--verbose", "%D", "suport", "V"}, 0, "",
     "cfgset: %D/config.dat: 'suport' is not a key cfgset knows: no line changed (did you mean 'support'?)\n"},
    {"quiet_key_swapped", on::any, sample, {"%D", "cdestra", "V"}, 0, "", ""},
    {"verbose_key_swapped", on::posix, sample, {"--verbose", "%D", "cdestra", "V"}, 0, "",
     "cfgset: %D/config.dat: 'cdestra' is not a key cfgset knows: no line changed (did you mean 'cdestar'?)\n"},
    {"quiet_unknown_key", on::any, sample, {"%D", "units", "V"}, 0, "", ""},
    {"verbose_unknown_key", on::posix, sample, {"--verbose", "%D", "units", "V"}, 0, "",
     "cfgset: %D/config.dat: 'units' is not a key cfgset knows: no line changed\n"},
    // The quiet row: unstorable_double_quote.
    {"verbose_unstorable_value", on::any, sample, {"--verbose", "%D", "support", "a\"b"}, 2, "",
     unstorable("support", "a double quote")},
};
// clang-format on

} // namespace

std::span<const run_row> quiet_rows()
{
    return ROWS;
}
