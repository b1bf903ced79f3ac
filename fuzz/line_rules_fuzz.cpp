// Fuzzes the line rules with lines as the reader hands them out.
//
// Input: one byte choosing the key, one byte giving the value's length,
// the value, then the line.  The value is kept to what the run lets
// through (no double quote, CR, LF or Ctrl-Z), the line to what the reader
// gives (no Ctrl-Z, no LF).
#include "check.h"
#include "line_rules.h"
#include "reference.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

std::string keep(std::string_view in, std::string_view drop)
{
    std::string out;
    for (char c : in)
        if (drop.find(c) == std::string_view::npos)
            out += c;
    return out;
}

std::string pick_key(unsigned choice, std::string_view line, std::string_view value)
{
    if (choice < CONFIG_KEYS.size())
        return std::string(CONFIG_KEYS[choice].name);
    if (choice < 200) // selected, and mostly not a key of the table
        return std::string(key_field(line));
    return std::string(value.substr(0, choice % 10)); // any length
}

// A list's items, split at every comma: "" is one empty item, "A," two.
std::vector<std::string_view> items_of(std::string_view list)
{
    std::vector<std::string_view> items;
    for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(',', from);
        items.push_back(list.substr(from, comma - from));
        if (comma == std::string_view::npos)
            return items;
        from = comma + 1;
    }
}

// Whether the value's items stand in the list as a run of whole items.
bool listed(std::string_view list, std::string_view value)
{
    const std::vector<std::string_view> items = items_of(list), wanted = items_of(value);
    return std::search(items.begin(), items.end(), wanted.begin(), wanted.end()) != items.end();
}

const config_key *table_key(std::string_view key)
{
    for (const config_key &k : CONFIG_KEYS)
        if (k.name == key)
            return &k;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    const std::size_t value_len = std::min<std::size_t>(in[1] & 0xff, size - 2);
    const std::string value = keep(in.substr(2, value_len), std::string_view("\"\r\n\x1a", 4));
    std::string line = keep(in.substr(2 + value_len), std::string_view("\n\x1a", 2));
    const std::string key = pick_key(static_cast<unsigned char>(in[0]), line, value);

    const std::string before = line;
    const line_outcome outcome = edit_config_line(line, key, value);
    const config_key *known = table_key(key);
    const quoted_field q = first_quoted_field(before);

    if (!selects(before, key) || known == nullptr || !q.found) {
        // Not selected, no rule, or no field to edit: nothing changes.
        check(line == before);
        check(outcome == line_outcome::write_line ||
              (known != nullptr && known->kind == key_kind::list_key && value.empty()));
        return 0;
    }
    const std::string_view head = std::string_view(before).substr(0, q.open + 1);
    const std::string_view rest = std::string_view(before).substr(q.close);
    if (known->kind == key_kind::path_key) {
        // Only the first quoted field changes, and it becomes the value.
        check(outcome == line_outcome::write_line);
        check(line == std::string(head) + to_forward_slashes(value) + std::string(rest));
        check(to_forward_slashes(value).find('\\') == std::string::npos);
        return 0;
    }
    const std::string_view list = std::string_view(before).substr(q.open + 1, q.close - q.open - 1);
    if (outcome == line_outcome::abandon_run) {
        // Only a value already listed, as whole items, stops the run.
        check(line == before);
        check(value.empty() || listed(list, value));
        return 0;
    }
    // A list edit only appends a value not listed yet, and a second one
    // finds it there.
    check(!listed(list, value));
    const std::string added = (list.empty() ? "" : ",") + value;
    check(line == std::string(head) + std::string(list) + added + std::string(rest));
    std::string again = line;
    check(edit_config_line(again, key, value) == line_outcome::abandon_run && again == line);
    return 0;
}
