// report.h - what a run tells its caller: settled first, said once.
//
// Calling sequence (run.cpp and edit.cpp):
//   run_report r = report_of(req);          one record a setting, in order
//   ... the run, which settles the records and says nothing:
//   settle_settings(r, pairs, listed, replaced)   each from its own lines
//   strict_stops(r)                     --strict: a skipped one stops the run
//   settle_all(r, outcome::failed, reason::io, file, words)
//   settle_refused(r, i, reason::value, what, words)
//   ... and when the run is over and its lock is gone:
//   return say(r);                       stderr, the porcelain lines, the status
//   return refuse_call(with, error);     a command line that cannot be taken
//
// A setting's outcome is what happened to it, not to the file: changed
// only when a line of its key was edited; config.dat's own fact,
// replaced or kept, is the fifth field of every line; with --backup, the
// sixth is NAME once the old file is kept there, else "-".  Every porcelain
// line, every --verbose line, --strict's status and the exit status come
// from the records here; no other file composes them.
//
// Error contract: the settling cannot fail.  say gives the exit status:
// 0, or 1 when a failure stopped the run (or stdout could not take the
// lines, said in one line that tells whether config.dat was updated), 2
// for a refusal, 2 to 5 for what --strict makes of a skipped setting.
#pragma once

#include "config_copy.h"
#include "edit_request.h"
#include "line_rules.h"
#include "options.h"
#include "outcome.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct setting_record {
    std::string key;                  // as given, for the line and messages
    std::string value;                // as given, for --verbose
    const config_key *near = nullptr; // a key unknown to cfgset: the one meant
    outcome out = outcome::unchanged;
    reason why = reason::none;
    std::size_t lines = 0;    // lines of this key whose text changed
    std::size_t selected = 0; // lines of this key, with a rule for them
    bool listed = false;      // every item of the value listed already
    bool removing = false;    // --remove
};

struct run_report {
    call_modifiers with;
    std::string config_name; // DIR/config.dat as messages show it
    std::vector<setting_record> settings;
    bool replaced = false;    // config.dat was replaced (with --dry-run: would be)
    std::string backup;       // --backup's NAME, or empty: no sixth field
    bool backup_kept = false; // NAME holds the old file (with --dry-run: would)
    // The run's own line on stderr, when something stopped it short: the
    // file or thing it names, and the system's words.
    std::string what;
    std::string words;
    bool stdout_lost = false; // a diff could not be written: no lines follow
};

run_report report_of(const edit_request &req);

// Each setting from what the copy did to its key's lines.
void settle_settings(run_report &r, std::span<const copy_pair> pairs,
                     const std::vector<bool> &listed, bool replaced);

// Under --strict a skipped setting is an error: nothing is written, and
// the settings that would have changed say skipped with REASON "-".
// Gives whether it stops the run.
bool strict_stops(run_report &r);

// Every setting shares the run's outcome: config.dat not there to be
// used or not to be written (skipped), a failure (failed io, and
// config.dat as it was), or a failure after the rename (not_durable,
// not_ours, write_lost: config.dat replaced).
void settle_all(run_report &r, outcome out, reason why, std::string_view what,
                std::string_view words);

// The run refused before anything was opened: setting at (every one, for
// at == npos) for why, the others with REASON "-".
void settle_refused(run_report &r, std::size_t at, reason why, std::string_view what,
                    std::string_view words);

int say(const run_report &r);
int refuse_call(const call_modifiers &with, std::string_view error);

// What say writes, apart, for the tests: the porcelain lines, the lines
// on stderr (each with its line end), and the status.
std::string porcelain_lines(const run_report &r);
std::vector<std::string> stderr_lines(const run_report &r);
int exit_status(const run_report &r);
