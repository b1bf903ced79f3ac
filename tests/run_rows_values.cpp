// The end-to-end rows of values: --remove, items, --set's pairs,
// --dry-run, and the values config.dat cannot store (run_table.h).
#include "run_table.h"

namespace
{

// One row a case, laid out by hand.
// clang-format off
const run_row ROWS[] = {
    // --remove: whole items, every occurrence, every line.
    {"remove_from_every_line", on::any, devices, {"--porcelain", "--remove", "%D", "cdestar", "PLOTTER"}, 0,
     "changed\t-\tcdestar\t2\treplaced\n", "", "cdestar \"SCREEN,MOUSE\"\r\nx\r\ncdestar \"\"\r\n"},
    {"remove_not_listed", on::any, lf_file, {"--porcelain", "--remove", "%D", "cdestar", "B"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    {"remove_part_of_an_item", on::any, devices, {"--porcelain", "--remove", "%D", "cdestar", "PLOT"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    // A value with commas names several items: each added unless listed,
    // each removed; an empty one among them names none and is refused.
    {"items_each_added_unless_listed", on::any, screen_mouse, {"--porcelain", "%D", "cdestar", "SCREEN,PLOTTER"}, 0,
     "changed\t-\tcdestar\t1\treplaced\n", "", "cdestar \"SCREEN,MOUSE,PLOTTER\"\r\n"},
    {"items_all_listed", on::any, screen_mouse, {"--porcelain", "%D", "cdestar", "MOUSE,SCREEN"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\n", ""},
    {"items_each_removed", on::any, devices, {"--porcelain", "--remove", "%D", "cdestar", "PLOTTER,SCREEN"}, 0,
     "changed\t-\tcdestar\t2\treplaced\n", "", "cdestar \"MOUSE\"\r\nx\r\ncdestar \"\"\r\n"},
    {"empty_item_between", on::any, screen_mouse, {"--porcelain", "%D", "cdestar", "A,,B"}, 2,
     "refused\tvalue\tcdestar\t-\tkept\n", "cfgset: value for 'cdestar': holds an empty item between its commas, which names no item\n"},
    {"empty_item_first", on::any, screen_mouse, {"%D", "cdestar", ",A"}, 2, "",
     empty_item("cdestar")},
    {"empty_item_last", on::any, screen_mouse, {"--set", "%D", "support", "V", "cdestar", "A,"}, 2, "",
     empty_item("cdestar")},
    {"empty_item_removed", on::any, screen_mouse, {"--remove", "%D", "cdestar", "MOUSE,"}, 2, "",
     empty_item("cdestar")},
    {"comma_in_a_path", on::any, sample, {"--porcelain", "%D", "support", "C:\\A,,B"}, 0,
     "changed\t-\tsupport\t1\treplaced\n", "",
     "; settings\r\nsupport = \"C:/A,,B\"\r\ncdlpath = \"C:/OLD/CDL\" ; library\r\n"
     "cdestar = \"A,B\"\r\nother   = \"x\"\r\n"},
    // --set: pairs in order, one copy, all or none.
    {"set_pairs", on::any, sample,
     {"--porcelain", "--set", "%D", "support", "V", "cdlpath", "W", "cdestar", "C"}, 0,
     "changed\t-\tsupport\t1\treplaced\nchanged\t-\tcdlpath\t1\treplaced\nchanged\t-\tcdestar\t1\treplaced\n", "",
     "; settings\r\nsupport = \"V\"\r\ncdlpath = \"W\" ; library\r\ncdestar = \"A,B,C\"\r\n"
     "other   = \"x\"\r\n"},
    {"set_listed_value_among_others", on::any, sample,
     {"--porcelain", "--set", "%D", "cdestar", "B", "support", "V"}, 0,
     "unchanged\t-\tcdestar\t-\treplaced\nchanged\t-\tsupport\t1\treplaced\n", "", CHANGED_SAMPLE},
    {"set_nothing_to_change", on::any, sample,
     {"--porcelain", "--set", "%D", "cdestar", "B", "support", "C:/OLD/SUP"}, 0,
     "unchanged\t-\tcdestar\t-\tkept\nunchanged\t-\tsupport\t-\tkept\n", ""},
    {"set_refuses_all_for_one_value", on::any, sample,
     {"--porcelain", "--set", "%D", "support", "V", "cdlpath", "a\nb"}, 2,
     "refused\t-\tsupport\t-\tkept\nrefused\tvalue\tcdlpath\t-\tkept\n",
     unstorable("cdlpath", "a line feed")},
    {"set_strict_stops_on_a_skipped_pair", on::posix, sample,
     {"--porcelain", "--strict", "--set", "%D", "support", "V", "lsppath", "W"}, 4,
     "skipped\t-\tsupport\t-\tkept\nskipped\tno-line\tlsppath\t-\tkept\n",
     NO_LSPPATH_LINE},
    // --dry-run: decides as the real run, writes nothing.
    {"dry_run_changed", on::any, sample, {"--porcelain", "--dry-run", "%D", "support", "V"}, 0,
     "changed\t-\tsupport\t1\treplaced\n", ""},
    {"dry_run_no_temp", on::any, temp_cannot_be_made, {"--porcelain", "--dry-run", "%D", "support", "V"},
     0, "skipped\tno-temp\tsupport\t-\tkept\n", ""},
    // Windows removes no read-only file; POSIX asks only the directory.
    {"read_only_temp", on::windows, read_only_temp, {"--porcelain", "%D", "support", "V"},
     0, "skipped\tno-temp\tsupport\t-\tkept\n", ""},
    {"dry_run_read_only_temp", on::windows, read_only_temp, {"--porcelain", "--dry-run", "%D", "support", "V"},
     0, "skipped\tno-temp\tsupport\t-\tkept\n", ""},
    {"dry_run_strict_read_only", on::posix, read_only, {"--strict", "--dry-run", "%D", "support", "V"}, 5, "",
     READ_ONLY_CONFIG},    // What a quoted field of a DOS line cannot hold is refused before
    // anything is opened (the message's words: refused_value).
    {"unstorable_double_quote", on::any, sample, {"%D", "support", "a\"b"}, 2, "",
     unstorable("support", "a double quote")},
    {"unstorable_carriage_return", on::any, sample, {"%D", "support", "a\rb"}, 2, "",
     unstorable("support", "a carriage return")},
    {"unstorable_line_feed", on::any, sample, {"%D", "support", "a\nb"}, 2, "",
     unstorable("support", "a line feed")},
    {"unstorable_ctrl_z", on::any, sample, {"%D", "support", "a\x1a" "b"}, 2, "",
     unstorable("support", "a Ctrl-Z")},
    // A control character is never shown: the message stays one line.
    {"unstorable_after_an_apostrophe", on::any, sample, {"%D", "support", "it's\r"}, 2, "",
     unstorable("support", "a carriage return")},
    // The value goes into config.dat as the system gives text: on POSIX as
    // the bytes given; on Windows in the ANSI code page (1252 under Wine
    // here), never as a "?" for what that code page lacks.
    {"value_bytes_as_given", on::posix, sample, {"%D", "cdestar", "\xc3\x89"}, 0, "", "",
     sample_with_list("A,B,\xc3\x89")},
    {"value_bytes_beyond_a_code_page", on::posix, sample, {"%D", "cdestar", "\xe6\x9d\x8e"}, 0, "", "", // 李
     sample_with_list("A,B,\xe6\x9d\x8e")},
    {"value_in_the_code_page", on::windows, sample, {"%D", "cdestar", "\xc3\x89"}, 0, "", "",
     sample_with_list("A,B,\xc9")},
    {"value_the_code_page_lacks", on::windows, sample, {"%D", "cdestar", "\xe6\x9d\x8e"}, 2, "",
     unstorable("cdestar", "a character the ANSI code page lacks")},
};
// clang-format on

} // namespace

std::span<const run_row> value_rows()
{
    return ROWS;
}
