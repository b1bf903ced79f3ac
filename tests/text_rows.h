// text_rows.h - the DOS text rules' table: bytes as stored and the lines
// they read as.  The unit tests read them at every block size; the DOS
// build's test runs them through cfgset.com after a selected line.
#pragma once

#include "cases.h"

#include <string>
#include <vector>

struct read_case : cases::named {
    std::string in;
    std::vector<std::string> lines;
};

const read_case READ_CASES[] = {
    {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
    {"bare_lf", "a\nb\n", {"a\n", "b\n"}},
    {"lone_cr_kept", "a\rb\r\n", {"a\rb\n"}},
    {"cr_cr_lf", "a\r\r\n", {"a\r\n"}},
    {"cr_at_end_of_file", "a\r", {"a\r"}},
    {"last_line_without_lf", "a\r\nb", {"a\n", "b"}},
    {"empty", "", {}},
    {"empty_lines", "\r\n\n", {"\n", "\n"}},
    {"ctrl_z_ends_text",
     "a\r\nb\x1a"
     "c\r\nd\r\n",
     {"a\n", "b"}},
    {"ctrl_z_at_start",
     "\x1a"
     "a\r\n",
     {}},
    {"ctrl_z_after_lf", "a\r\n\x1a", {"a\n"}},
    {"cr_before_ctrl_z", "a\r\x1a\n", {"a\r"}},
    {"long_line", std::string(600, 'x') + "\r\n", {std::string(600, 'x') + "\n"}},
};
