// edit.h - one run over config.dat: the settings, --get, and what is said.
//
// Calling sequence (run.cpp, once the command line is taken):
//   edit_request req{...};           the checked arguments
//   int status = edit_config(req);   --set, --remove, or one setting
//   int status = get_value(req);     --get
//
// Error contract: the result is the exit status.  0: changed, unchanged,
// or (without --strict) skipped; 1: a failure stopped the run, said in one
// line on stderr; 2 to 5: what --strict makes of a skipped setting (see
// outcome.h), and for --get 3 (no config.dat) and 4 (no line holds the
// key).  Whenever config.dat is not replaced, it is as it was and
// config.$$$ is gone (or the line says that it was left).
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
};

int edit_config(const edit_request &req);
int get_value(const edit_request &req);
