// outcome.h - the words callers parse: what a run did with each setting,
// why, and what became of config.dat.
//
// Calling sequence (report.cpp, which alone composes the lines):
//   OUTCOME_TOKENS[static_cast<std::size_t>(outcome::changed)]   "changed"
//   strict_status(reason::no_line)   the status --strict gives a skipped setting
//
// The tokens are a closed set, never translated, and fields are only ever
// appended: scripts and playbooks match them.  The man page's PORCELAIN
// section lists every one of them; a test holds the two together.
//
// Error contract: nothing here can fail.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class outcome { changed, unchanged, skipped, failed, refused };

enum class reason {
    none,          // "-": nothing to add
    missing,       // no config.dat in DIR
    not_regular,   // a directory, FIFO or device
    read_only,     // no write bit, the attribute, a read-only file system
    not_permitted, // the system does not let the caller write it
    no_temp,       // config.$$$ cannot be created in the directory
    unknown_key,   // not a key cfgset knows: its lines change nothing
    no_line,       // no line begins with the key
    io,            // a failure stopped the run; config.dat is as it was
    not_durable,   // replaced, but the directory could not be synced
    not_ours,      // replaced, but not with this run's copy: another writer
    write_lost,    // replaced; a write opened during the rename went to the old file
    value,         // a value config.dat cannot store
    usage,         // the command line cannot be taken
};

inline constexpr std::array<std::string_view, 5> OUTCOME_TOKENS{"changed", "unchanged", "skipped",
                                                                "failed", "refused"};
inline constexpr std::array<std::string_view, 14> REASON_TOKENS{
    "-",       "missing", "not-regular", "read-only", "not-permitted", "no-temp", "unknown-key",
    "no-line", "io",      "not-durable", "not-ours",  "write-lost",    "value",   "usage"};
// The fifth field: whether config.dat was replaced (with --dry-run: would be).
inline constexpr std::array<std::string_view, 2> FILE_TOKENS{"replaced", "kept"};

// Under --strict a skipped setting is an error: 2 for a key cfgset does
// not know, 3 when there is no config.dat, 4 when no line holds the key,
// 5 when config.dat may not be written; 0 for any other reason.
int strict_status(reason why);
