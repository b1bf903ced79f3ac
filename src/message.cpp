// Messages: one line each, whatever the names in them hold.
#include "message.h"

#include "sys.h"

#include <algorithm>
#include <cstdio>

// Builds the program's messages and puts names into a form that can stand in them. report writes
// what message_line joins and hands the status back, so a caller can print and return in one
// statement. message_line adds its texts as they are: control characters have to go through shown
// or quoted first.
int report(std::string_view what, std::string_view why, int status)
{
    write_message(message_line(what, why));
    return status;
}

std::string message_line(std::string_view what, std::string_view why)
{
    std::string line = "cfgset: ";
    line.append(what).append(": ").append(why).append("\n");
    return line;
}

namespace
{

bool is_control(char c)
{
    // Without the cast, bytes from 0x80 up, as in UTF-8, would be negative where char is signed
    // and count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
}

// $'...' for a run of control characters: the letters a shell reads back.
std::string escaped(char c)
{
    switch (c) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
        return octal;
    }
}

} // namespace

// Cuts the name into alternating plain and control runs, each in its own quotes: a, newline, b
// becomes 'a'$'\n''b'.
std::string shown(std::string_view name)
{
    if (std::none_of(name.begin(), name.end(), is_control))
        return std::string(name);
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const bool control = is_control(name[i]);
        std::size_t j = i;
        while (j < name.size() && is_control(name[j]) == control)
            ++j;
        if (control) {
            out += "$'";
            for (std::size_t k = i; k < j; ++k)
                out += escaped(name[k]);
        } else {
            out += '\'';
            // A quote cannot stand inside '...', so it closes, adds \' and opens again.
            for (std::size_t k = i; k < j; ++k)
                out += name[k] == '\'' ? std::string("'\\''") : std::string(1, name[k]);
        }
        out += '\'';
        i = j;
    }
    return out;
}

std::string quoted(std::string_view text)
{
    if (std::any_of(text.begin(), text.end(), is_control))
        return shown(text);
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '\'').append(text).append(1, '\'');
    return out;
}
