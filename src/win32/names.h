// names.h - a name of config.dat as the Windows calls take it.
//
// Calling sequence:
//   long_form(name)              the name the tool built, for CreateFileW
//   single_separators(name)      its pure part, for the unit tests
//
// Error contract: neither fails; a name GetFullPathNameW cannot take is
// given on as it is, and the call that uses it says why.
#pragma once

#include <string>
#include <string_view>

// "\" for every "/", and every run of separators after the name's root as
// one: the root is "\\?\UNC\", "\\?\", "\\.\", "\\" (a share) or nothing,
// as built_directory (sys.h) writes it, its own separators "\" and every
// other one "/".
// The tool joins "\config.dat" to a DIR that may end in a separator, and
// behind "\\?\" the system normalises nothing, so "dir\\config.dat" there
// would be an invalid name.
std::wstring single_separators(std::wstring_view name);

// A name the calls take at any length: absolute, behind "\\?\".
std::wstring long_form(const std::string &name);
