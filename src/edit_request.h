// edit_request.h - a run's checked arguments, as command_line.cpp builds
// them for the editing run (edit.h), --get (get.h) and the report.
//
// Calling sequence:
//   edit_request req{mode, with, dir, config_name, temp_name, dir_name, pairs, ...};
//   then edit_config(req) or get_value(req), each once.
//
// Error contract: a plain record; nothing here can fail.  Every value in
// it has been checked: the pairs' values can be stored, and each key's
// rule has been looked up once.
#pragma once

#include "config_copy.h"
#include "options.h"

#include <string>
#include <vector>

struct edit_request {
    call_mode mode;
    call_modifiers with;
    std::string dir;              // converted, "\" and "/" mixed as the tool builds it
    std::string config_name;      // DIR\config.dat as messages show it
    std::string temp_name;        // DIR\config.$$$ the same way
    std::string dir_name;         // DIR the same way
    std::vector<copy_pair> pairs; // in the order given; rule found once, here
    std::vector<std::string> keys_shown;
    std::vector<std::string> values_shown;
    std::string backup = {};      // --backup=NAME's NAME, or empty
    std::string backup_name = {}; // DIR\NAME as messages show it
};
