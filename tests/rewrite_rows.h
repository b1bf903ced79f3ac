// rewrite_rows.h - a key, a value, config.dat before and after: the
// end-to-end rewrite table, which the DOS build's test runs through
// cfgset.com as well.
#pragma once

#include "cases.h"
#include "harness.h"

#include <string>

struct rewrite_case : cases::named {
    std::string key;
    std::string value;
    std::string in;
    std::string out;
};

const std::string LONG_PATH(300, 'p');
// Exactly what a reader of 255-byte pieces would split off first.
const std::string FILLER(255, '.');

const rewrite_case REWRITE_CASES[] = {
    {"path_key", "support", "D:\\NEW\\SUP", SAMPLE,
     "; settings\r\nsupport = \"D:/NEW/SUP\"\r\ncdlpath = \"C:/OLD/CDL\" ; library\r\n"
     "cdestar = \"A,B\"\r\nother   = \"x\"\r\n"},
    {"path_key_keeps_rest_of_line", "cdlpath", "E:\\\\L", SAMPLE,
     "; settings\r\nsupport = \"C:/OLD/SUP\"\r\ncdlpath = \"E:/L\" ; library\r\n"
     "cdestar = \"A,B\"\r\nother   = \"x\"\r\n"},
    {"list_key", "cdestar", "C", SAMPLE,
     "; settings\r\nsupport = \"C:/OLD/SUP\"\r\ncdlpath = \"C:/OLD/CDL\" ; library\r\n"
     "cdestar = \"A,B,C\"\r\nother   = \"x\"\r\n"},
    {"every_selected_line", "macpath", "M", "macpath \"1\"\nx\nmacpath \"2\"\n",
     "macpath \"M\"\r\nx\r\nmacpath \"M\"\r\n"},
    {"no_line_selected", "prtpath", "V", "a\nb\r\nc\rd\r\n", "a\r\nb\r\nc\rd\r\n"},
    {"unknown_key", "foobarx", "V", "foobarx \"a\"\n", "foobarx \"a\"\r\n"},
    {"empty_file", "support", "V", "", ""},
    {"last_line_without_lf", "support", "V", "x\r\nsupport \"a\"", "x\r\nsupport \"V\""},
    {"ctrl_z_ends_text", "support", "V", "support \"a\"\r\n\x1agarbage\r\n", "support \"V\"\r\n"},
    // A long line is one line: only its start selects it.
    {"long_line_selected_by_its_start_only", "support", "V", FILLER + "support \"a\"\r\n",
     FILLER + "support \"a\"\r\n"},
    {"long_path_entry", "support", "V", "support \"" + LONG_PATH + "\"\r\n", "support \"V\"\r\n"},
    {"long_value", "support", LONG_PATH, "support \"a\"\r\n", "support \"" + LONG_PATH + "\"\r\n"},
    // Whole items only count as listed.
    {"list_substring_is_not_listed", "cdestar", "B", "cdestar \"AB\"\r\n", "cdestar \"AB,B\"\r\n"},
    {"list_part_of_key_is_not_listed", "cdestar", "star", "cdestar \"\"\r\n",
     "cdestar \"star\"\r\n"},
    // A line without its quotes passes; the others are still edited.
    {"line_without_quotes", "support", "V", "support \"broken\nsupport \"a\"\n",
     "support \"broken\r\nsupport \"V\"\r\n"},
};
