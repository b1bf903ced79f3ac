// line_rows.h - the path and list rules' table, one selected line each:
// the unit tests apply them to the line, and the DOS build's test runs
// them through cfgset.com on a file of that line.
#pragma once

#include "cases.h"
#include "line_rules.h"

#include <string_view>

struct line_case : cases::named {
    std::string_view key;
    std::string_view value;
    std::string_view in;
    std::string_view out;
    line_outcome outcome = line_outcome::write_line;
};

const line_case PATH_CASES[] = {
    {"sets_field", "support", "D:\\NEW\\SUP", "support = \"C:/OLD/SUP\" x",
     "support = \"D:/NEW/SUP\" x"},
    {"empty_field", "cdlpath", "D:\\X", "cdlpath \"\"", "cdlpath \"D:/X\""},
    {"empty_value", "macpath", "", "macpath \"C:/OLD\"", "macpath \"\""},
    {"doubled_backslash", "ptnpath", "D:\\\\NEW", "ptnpath \"a\"", "ptnpath \"D:/NEW\""},
    {"rest_kept", "prtpath", "V", "prtpath \"old\" \"second\" tail",
     "prtpath \"V\" \"second\" tail"},
    {"no_line_feed", "cdepath", "V", "cdepath \"old\"", "cdepath \"V\""},
    {"key_prefix_of_word", "support", "V", "supporting \"old\"", "supporting \"V\""},
    {"every_path_key", "lsppath", "V", "lsppath\"o\"", "lsppath\"V\""},
    {"quote_in_key_field", "support", "V", "support\"\"", "support\"V\""},
    // Lines the key does not select come back as they were.
    {"case_matters", "SUPPORT", "V", "support \"old\"", "support \"old\""},
    {"short_key", "supp", "V", "support \"old\"", "support \"old\""},
    {"long_key", "supportx", "V", "supportx \"old\"", "supportx \"old\""},
    {"key_later_in_line", "support", "V", "# support \"old\"", "# support \"old\""},
    {"other_key", "support", "V", "macpath \"old\"", "macpath \"old\""},
    {"short_line", "support", "V", "supp", "supp"},
    {"empty_line", "support", "V", "", ""},
    {"unknown_seven_letter_key", "foobarx", "V", "foobarx \"old\"", "foobarx \"old\""},
    {"list_line_with_path_key", "support", "V", "cdestar \"A\"", "cdestar \"A\""},
    // Without both quotes there is no field to set.
    {"no_quote", "support", "V", "support C:/OLD", "support C:/OLD"},
    {"one_quote", "support", "V", "support \"C:/OLD", "support \"C:/OLD"},
};

const line_case LIST_CASES[] = {
    {"appends", "cdestar", "C", "cdestar = \"A,B\" x", "cdestar = \"A,B,C\" x"},
    {"empty_list", "cdestar", "C", "cdestar \"\"", "cdestar \"C\""},
    {"trailing_comma", "cdestar", "C", "cdestar \"A,\"", "cdestar \"A,,C\""},
    {"backslash_kept", "cdestar", "C:\\X", "cdestar \"A\"", "cdestar \"A,C:\\X\""},
    {"only_first_field", "cdestar", "C", "cdestar \"A\" \"B\"", "cdestar \"A,C\" \"B\""},
    {"no_line_feed", "cdestar", "C", "cdestar \"A\"", "cdestar \"A,C\""},
    // A name is listed only as a whole item, so these are added.
    {"substring_of_item", "cdestar", "B", "cdestar \"AB\"", "cdestar \"AB,B\""},
    {"part_of_key", "cdestar", "star", "cdestar \"A\"", "cdestar \"A,star\""},
    {"outside_field", "cdestar", "x", "cdestar \"A\" x", "cdestar \"A,x\" x"},
    {"item_prefix", "cdestar", "A", "cdestar \"AB,BA\"", "cdestar \"AB,BA,A\""},
    // Listed already: the run stops and the line is left alone.
    {"first_item", "cdestar", "A", "cdestar \"A,B\"", "cdestar \"A,B\"", line_outcome::abandon_run},
    {"last_item", "cdestar", "B", "cdestar \"A,B\"", "cdestar \"A,B\"", line_outcome::abandon_run},
    {"only_item", "cdestar", "A", "cdestar \"A\"", "cdestar \"A\"", line_outcome::abandon_run},
    {"run_of_items", "cdestar", "B,C", "cdestar \"A,B,C,D\"", "cdestar \"A,B,C,D\"",
     line_outcome::abandon_run},
    {"empty_value", "cdestar", "", "cdestar \"A\"", "cdestar \"A\"", line_outcome::abandon_run},
    {"empty_value_empty_list", "cdestar", "", "cdestar \"\"", "cdestar \"\"",
     line_outcome::abandon_run},
    {"case_matters", "cdestar", "a", "cdestar \"A\"", "cdestar \"A,a\""},
    // A value with commas names several items: each is added unless listed,
    // in the order given, none twice; listed stays the whole-item test.
    {"items_added_unless_listed", "cdestar", "SCREEN,PLOTTER", "cdestar \"SCREEN,MOUSE\"",
     "cdestar \"SCREEN,MOUSE,PLOTTER\""},
    {"items_in_order", "cdestar", "D,C", "cdestar \"A\"", "cdestar \"A,D,C\""},
    {"items_into_an_empty_list", "cdestar", "C,D", "cdestar \"\"", "cdestar \"C,D\""},
    {"item_named_twice_added_once", "cdestar", "C,C", "cdestar \"A\"", "cdestar \"A,C\""},
    {"item_spaces_are_part_of_it", "cdestar", "A, B", "cdestar \"A,B\"", "cdestar \"A,B, B\""},
    {"items_all_listed_in_any_order", "cdestar", "B,A", "cdestar \"A,B\"", "cdestar \"A,B\"",
     line_outcome::abandon_run},
    // Without both quotes there is no list to add to.
    {"no_quote", "cdestar", "C", "cdestar A,B", "cdestar A,B"},
    {"one_quote", "cdestar", "C", "cdestar \"A,B", "cdestar \"A,B"},
    {"not_selected", "cdestar", "C", "support \"A\"", "support \"A\""},
};
