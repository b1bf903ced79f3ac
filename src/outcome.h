// outcome.h - what a run did with each setting, in the words callers parse.
//
// Calling sequence:
//   setting_result r{outcome::changed, reason::none, 2};
//   porcelain_line(r, key)      "changed\t-\tsupport\t2\n"
//   strict_status(r.why)        the status --strict gives a skipped setting
//
// The tokens are a closed set, never translated, and fields are only ever
// appended: scripts and playbooks match them.  The man page's PORCELAIN
// section lists every one of them; a test holds the two together.
//
// Error contract: nothing here can fail.
#pragma once

#include <array>
#include <cstddef>
#include <string>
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
    value,         // a value config.dat cannot store
    usage,         // the command line cannot be taken
};

inline constexpr std::array<std::string_view, 5> OUTCOME_TOKENS{"changed", "unchanged", "skipped",
                                                                "failed", "refused"};
inline constexpr std::array<std::string_view, 12> REASON_TOKENS{
    "-",           "missing", "not-regular", "read-only",   "not-permitted", "no-temp",
    "unknown-key", "no-line", "io",          "not-durable", "value",         "usage"};

struct setting_result {
    outcome out = outcome::unchanged;
    reason why = reason::none;
    std::size_t lines = 0; // lines whose text changed
};

// OUTCOME TAB REASON TAB KEY TAB LINES, and a LF; LINES is "-" for none.
std::string porcelain_line(const setting_result &r, std::string_view key);

// Under --strict a skipped setting is an error: 2 for a key cfgset does
// not know, 3 when there is no config.dat, 4 when no line holds the key,
// 5 when config.dat may not be written; 0 for any other reason.
int strict_status(reason why);
