// message.h - the one shape of every message: "cfgset: WHAT: WHY".
//
// Calling sequence:
//   return report(shown(name), why, status);
//   std::string line = message_line(what, why);   the same line, not yet said
//
// Error contract: report writes one line on stderr (write_message) and
// gives status back; what it cannot write is lost, as nothing else could
// say it.  shown and quoted cannot fail.
#pragma once

#include <string>
#include <string_view>

int report(std::string_view what, std::string_view why, int status);
std::string message_line(std::string_view what, std::string_view why);

// A name as a message shows it: as it is, unless it holds a control
// character, which would break the line; then quoted for a shell, with
// escapes, as coreutils quotes it ('a'$'\n''b').
std::string shown(std::string_view name);

// A key or value in a message, between single quotes: 'support'.
std::string quoted(std::string_view text);
