// cfgset.h - the types shared by the run and the line rules.
//
// Calling sequence of one run (see run.cpp):
//   update_config(argc, argv)
//     to_forward_slashes(directory argument)      builds the file names
//     for every line of config.dat:
//       edit_config_line(line, key, value)        may rewrite the line
//         set_path_value(line, value)             for the seven path keys
//         add_list_value(line, value)             for the list key
//
// Error contract: the line rules cannot fail.  They take a whole line,
// its line feed included, and rewrite it in place; a line they cannot
// edit safely comes back unchanged.  Only add_list_value can ask the run
// to stop, by giving abandon_run when the value is listed already.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

enum class line_outcome {
    write_line,  // write the line as it now stands
    abandon_run, // leave config.dat as it was
};

enum class key_kind { list_key, path_key };

struct config_key {
    std::string_view name;
    key_kind kind;
};

// Every key is exactly this long; a line is selected by its first
// KEY_FIELD_WIDTH characters only.
inline constexpr std::size_t KEY_FIELD_WIDTH = 7;

// The only keys that lead to an edit, compared byte for byte.
inline constexpr std::array<config_key, 8> CONFIG_KEYS{{
    {"cdestar", key_kind::list_key},
    {"support", key_kind::path_key},
    {"cdlpath", key_kind::path_key},
    {"macpath", key_kind::path_key},
    {"ptnpath", key_kind::path_key},
    {"prtpath", key_kind::path_key},
    {"cdepath", key_kind::path_key},
    {"lsppath", key_kind::path_key},
}};

// The program: parses argv, updates config.dat, gives the exit status.
int update_config(int argc, char **argv);

// One or two backslashes in a row become one "/"; nothing else changes.
std::string to_forward_slashes(std::string_view path);

// The first KEY_FIELD_WIDTH characters of the line, or the whole line
// when it is shorter.
std::string_view key_field(std::string_view line);

// Whether the key selects the line.  A line it does not select comes back
// from edit_config_line unchanged, so a caller may pass it by.
bool selects(std::string_view line, std::string_view key);

line_outcome edit_config_line(std::string &line, std::string_view key, std::string_view value);

// Sets the first quoted field to the value with forward slashes.
void set_path_value(std::string &line, std::string_view value);

// Appends the value to the comma-separated list of the first quoted
// field, or gives abandon_run when the value is listed already.
line_outcome add_list_value(std::string &line, std::string_view value);

// The first quoted field: the offsets of its opening and closing double
// quotes, when the line has both.
struct quoted_field {
    bool found;
    std::size_t open;
    std::size_t close;
};
quoted_field first_quoted_field(std::string_view line);
