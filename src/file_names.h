// file_names.h - DIR and the names built in it, in the platform's forms.
//
// Calling sequence (command_line.cpp):
//   const std::string dir = built_directory(argument);   then dir + "\config.dat"
//   shown(native_name(dir + "\config.dat"))              in a message
//
// Error contract: neither can fail.
#pragma once

#include <string>
#include <string_view>

// DIR as the tool builds names in it: each "\" or doubled "\\" becomes
// "/" (to_forward_slashes).  On Windows a DIR that begins with two
// separators names a share or a device and keeps them as "\\":
// \\server\share and //server/share both give \\server/share, and a
// "?\" or ".\" after them stays whole: \\?\C:/cad, \\?\UNC/server/share.
std::string built_directory(std::string_view dir);

// A name as the tool builds it (DIR, then "\config.dat"), in the form the
// platform gives names, for the tool's messages.
std::string native_name(std::string_view built);
