// run_table.h - the end-to-end table: one row a run of the built cfgset.
//
// A row names its set-up, where it runs, the arguments, and what the run
// gives: its status, stdout, stderr and config.dat's bytes after it:
//   {"changed", on::any, sample, {"--porcelain", "%D", "support", "V"},
//    0, "changed\t-\tsupport\t1\treplaced\n", "", CHANGED_SAMPLE},
// A row without bytes after (UNCHANGED) leaves the directory as it was,
// config.dat's inode and time of change included: nothing written.  A row
// with them leaves every other entry as it was.  No row leaves a
// config.$$$ but one its set-up put in the way, and a row that fails
// (status not 0) leaves config.dat unchanged: run_table_test.cpp checks
// each row so, and checks the table for it.
//
// The run's working directory is the test's own, a fresh one; DIR is
// `below` it, made before the set-up.  In args "%D" stands for DIR as the
// tool is given it (tool_path), "%B" for DIR with every "/" a "\" (POSIX
// rows only).  In err "%D" stands for DIR as the POSIX build writes it:
// the Windows build writes names and the system's words otherwise, so a
// row whose message names DIR is an on::posix row.
#pragma once

#include "cases.h"
#include "harness.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Where a row runs: on both builds, or on one, as its set-up or what it
// says needs; posix_root where the set-up gives files to another user.
enum class on { any, posix, posix_root, windows };

// Makes DIR's files; DIR exists and is empty.
using fixture = std::function<void(const fs::path &dir)>;

struct run_row : cases::named {
    on where;
    fixture setup;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::optional<std::string> after = std::nullopt; // std::nullopt: UNCHANGED
    std::string below = "";                          // DIR below the test's directory
    long file_size_limit = 0;                        // RLIMIT_FSIZE of the run; 0: none
};

inline const std::optional<std::string> UNCHANGED = std::nullopt;

// The rows, by what they are about; the table is all of them.
std::span<const run_row> outcome_rows();   // outcomes, --porcelain, --strict, --get
std::span<const run_row> value_rows();     // --remove, items, --set, --dry-run, values
std::span<const run_row> grammar_rows();   // the arguments
std::span<const run_row> quiet_rows();     // the default call, and --verbose's words
std::span<const run_row> place_rows();     // DIR's names, links, what lies in DIR
std::span<const run_row> link_rows();      // links to a config.$$$ or of another user
std::vector<run_row> rewrite_table_rows(); // rewrite_rows.h as rows
std::vector<run_row> all_rows();

// The set-ups.
void sample(const fs::path &d); // SAMPLE
void sample_with_ctrl_z(const fs::path &d);
void nothing(const fs::path &d);
void read_only(const fs::path &d);           // SAMPLE, read-only
void directory(const fs::path &d);           // config.dat a directory
void fifo(const fs::path &d);                // config.dat a FIFO
void temp_cannot_be_made(const fs::path &d); // SAMPLE, and a directory config.$$$ in the way
void read_only_temp(const fs::path &d);      // SAMPLE, and a read-only stale config.$$$
void lf_file(const fs::path &d);             // support and cdestar lines ended in LF alone
void devices(const fs::path &d);             // cdestar on two lines
void screen_mouse(const fs::path &d);
void two_macpaths(const fs::path &d);
void several_supports(const fs::path &d);
void large_file(const fs::path &d); // a megabyte

// SAMPLE after "support V".
extern const std::string CHANGED_SAMPLE;
// SAMPLE with its support line's value, or its cdestar line's, replaced.
std::string sample_with_support(const std::string &value);
std::string sample_with_list(const std::string &value);

// The messages that several rows give, written once.
extern const std::string TRY;              // after a usage error
extern const std::string UNKNOWN_STICT;    // the option '--stict'
extern const std::string NO_SUCH_CONFIG;   // no %D/config.dat
extern const std::string READ_ONLY_CONFIG; // %D/config.dat read-only, with --strict
extern const std::string NO_LSPPATH_LINE;  // no line of lsppath in %D/config.dat
std::string unstorable(const std::string &key, const std::string &what);
std::string empty_item(const std::string &key);
