// process.h - the process's arguments and its standard streams.
//
// Calling sequence (command_line.cpp, first of all):
//   open_standard_streams()             before anything else is opened
//   command_line(argc, argv, args)      the arguments, each in its two forms
//   ... write_message(line)             a message on stderr
//   ... write_stdout(bytes)             the porcelain lines, a value, a diff
//
// Error contract: as sys_error.h says; write_message cannot fail, as
// nothing else could say it.
#pragma once

#include "sys_error.h"

#include <string>
#include <string_view>
#include <vector>

// One command-line argument in the two forms the run needs: as a name of
// the file system (on Windows UTF-8, which every name has) and as text for
// config.dat (on Windows the ANSI code page, as the file has always held;
// text_exact is false when the code page lacks one of its characters).
// On POSIX both are the bytes as given.
struct argument {
    std::string name;
    std::string text;
    bool text_exact = true;
};
sys_error command_line(int argc, char **argv, std::vector<argument> &args);

// Opens each of the standard streams that is closed on the null device,
// before anything else is opened: else the first file the run opens would
// take its number, and a message meant for stderr would go into it.
sys_error open_standard_streams();

// One line on stderr, in the form the platform shows best.
void write_message(std::string_view line);

// Bytes on standard output, as they are (no line end is translated).
sys_error write_stdout(std::string_view bytes);
