// line_rules.h - what a key does to a line of config.dat.
//
// Calling sequence, once a run:
//   const config_key *rule = find_key(key);    nullptr: no line changes
//   for every line that begins with the key (the copy finds them):
//     apply_key_rule(*rule, line, value)        may rewrite line
//
// A line here is its text without its line end: the rules change only
// the first quoted field, which never holds one.
//
// Error contract: the rules cannot fail.  A line they cannot edit safely
// (a selected line without its two double quotes) comes back unchanged.
// Only the list rule can ask the run to stop, by giving abandon_run when
// the value is listed already; the line is then left as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether the key selects the line: the line's first KEY_FIELD_WIDTH
// bytes are the key, byte for byte.  The copy, --diff (edited_line) and
// --get all select through this.  Two overlapping four-byte loads: every
// line that starts with a key's letter comes here, and a call to memcmp
// for each was a twentieth of a large copy's instructions.
inline bool key_selects(std::string_view key, std::string_view line)
{
    static_assert(KEY_FIELD_WIDTH == 7);
    if (key.size() != KEY_FIELD_WIDTH || line.size() < KEY_FIELD_WIDTH)
        return false;
    std::uint32_t a0, a1, k0, k1;
    std::memcpy(&a0, line.data(), 4);
    std::memcpy(&a1, line.data() + 3, 4);
    std::memcpy(&k0, key.data(), 4);
    std::memcpy(&k1, key.data() + 3, 4);
    return a0 == k0 && a1 == k1;
}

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

// One or two backslashes in a row become one "/"; nothing else changes.
std::string to_forward_slashes(std::string_view path);

// The key's entry in the table, or nullptr: a seven-letter key outside it
// selects its lines but has no rule for them.
const config_key *find_key(std::string_view key);

// The key of the table one edit away from key (a character added, left
// out, changed, or two swapped), or nullptr: for telling a typo apart.
const config_key *nearest_key(std::string_view key);

// The first quoted field: the offsets of its opening and closing double
// quotes, when the line has both.
struct quoted_field {
    bool found;
    std::size_t open;
    std::size_t close;
};
quoted_field first_quoted_field(std::string_view line);

// Sets the first quoted field to the value with forward slashes.
void set_path_value(std::string &line, std::string_view value);

// A value with commas names several items.  Appends to the
// comma-separated list of the first quoted field each item of the value
// not listed yet, in order, none twice; gives abandon_run when every item
// is listed already (a whole item of the list, spaces and all), or when
// the value is empty.
line_outcome add_list_value(std::string &line, std::string_view value);

// Whether a list value with commas holds an empty item ("A,,B", ",A",
// "A,"), which names nothing; an empty value is no list of items.
bool holds_empty_item(std::string_view value);

// Takes every occurrence of each item of the value out of that list, as a
// whole item, by the same test that finds it listed; the commas around it
// go with it, so no empty item is left.  Items not listed leave the line
// as it was.
void remove_list_value(std::string &line, std::string_view value);

// What in a value a quoted field of a DOS text line cannot hold, in words
// ("a double quote"), or nullptr: a double quote would end the field
// early, CR or LF would split the line, and a Ctrl-Z would end the text
// for the next reader.
const char *unstorable_character(std::string_view value);

// The rule of the key, for a line the key selects.
line_outcome apply_key_rule(const config_key &rule, std::string &line, std::string_view value);
