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

// The list once the value's items are added: each item not listed yet
// (as a whole item), in order, none twice; empty items name nothing.
std::string with_items(std::string list, std::string_view value)
{
    for (std::string_view item : items_of(value)) {
        const std::vector<std::string_view> items = items_of(list);
        if (item.empty() || std::find(items.begin(), items.end(), item) != items.end())
            continue;
        list.append(list.empty() ? "" : ",").append(item);
    }
    return list;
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
    const std::string want = with_items(std::string(list), value);
    if (outcome == line_outcome::abandon_run) {
        // Only a value whose every item is listed already stops the run.
        check(line == before);
        check(want == list);
        return 0;
    }
    // A list edit only appends the items not listed yet, and a second one
    // finds them all there.
    check(want != list);
    check(line == std::string(head) + want + std::string(rest));
    std::string again = line;
    check(edit_config_line(again, key, value) == line_outcome::abandon_run && again == line);
    return 0;
}
