// options.h - the words in front of DIR, and what they ask for.
//
// Calling sequence:
//   const parsed_call call = parse_call(names);   names: argv[1..], as given
//   call.mode says what to do; call.operands is where DIR is in names.
//
// The grammar: modifiers, then at most one mode, then the operands.  Only
// the exact words below are options, and only in front of DIR; "--" ends
// them; --backup=NAME is the one word that carries a value.  Three
// arguments whose first is not one of these words are the call every
// install script makes, as it always was.
//
// Error contract: parse_call cannot fail.  A call it cannot take comes
// back as mode::usage_error with the words that say what is wrong; a call
// that does not begin with "--" and has the wrong count is mode::nothing,
// which the tool answers with silence, as it always has.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class call_mode {
    nothing,     // a wrong count, not an option call: silence, status 0
    help,        // --help alone
    version,     // --version alone
    usage_error, // what is wrong is in error
    one,         // DIR KEY VALUE
    set,         // --set DIR KEY VALUE [KEY VALUE]...
    remove,      // --remove DIR cdestar VALUE
    get,         // --get DIR KEY
};

struct call_modifiers {
    bool verbose = false;
    bool porcelain = false;
    bool strict = false;
    bool dry_run = false;
    bool diff = false;
};

struct parsed_call {
    call_mode mode = call_mode::nothing;
    call_modifiers with;
    std::size_t operands = 0; // index of DIR in names
    std::string error;        // for usage_error: "unknown option '--stict'"
    std::string backup;       // --backup=NAME: the old file kept as NAME beside it
};

parsed_call parse_call(const std::vector<std::string_view> &names);
