// dos_run.h - one run of the DOS build, from the checked command tail on.
//
// Calling sequence (run.cpp):
//   run_request req{...};  set_names(dir, req.names);
//   int status = edit_config(req);     DIR KEY VALUE
//   int status = get_value(req);       --get DIR KEY
//
// Error contract: the result is the exit status, as in the other builds:
// 0 changed, unchanged or nothing to do; 1 a failure stopped the run, said
// in one line on stderr (config.dat as it was, unless the line says it is
// updated); 2 a command line or value refused before anything was opened;
// 2 to 5 what --strict makes of a skipped setting, and --get's 3 and 4.
#pragma once

#include "dos.h"
#include "line_rules.h"
#include "outcome.h"

#include <initializer_list>
#include <string>
#include <string_view>

struct run_request {
    bool strict = false;
    bool porcelain = false;
    bool get = false;
    std::string_view key;
    std::string_view value;
    const config_key *rule = nullptr;
    folder_names names;
};

// "cfgset: " and the pieces, one line on stderr; gives status back.
int say(std::initializer_list<std::string_view> pieces, int status);
// Bytes on stdout: 0, or 1 and the message when they cannot be written.
int write_out(std::string_view bytes);
// The same, with each LF written as CR LF.
int write_lines(std::string_view text);
void set_names(std::string_view dir, folder_names &names);
// --porcelain's line, as the other builds write it, with DOS's CR LF:
// OUTCOME TAB REASON TAB KEY TAB LINES TAB replaced|kept.
int write_porcelain(std::string_view key, outcome out, reason why, std::size_t lines = 0,
                    bool replaced = false);

int edit_config(const run_request &req);
int get_value(const run_request &req);

// --help's text in the DOS build.
std::string_view dos_usage_text();
