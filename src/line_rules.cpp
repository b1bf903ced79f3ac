// The line rules: the key table, the path rule, the list rule and the
// separator conversion the path rule uses.
#include "line_rules.h"

#include <algorithm>

// Paths typed at a DOS prompt use backslashes, and a doubled backslash (as
// a script that escapes it writes) still means one.
std::string to_forward_slashes(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            out += path[i];
            continue;
        }
        out += '/';
        if (i + 1 < path.size() && path[i + 1] == '\\')
            ++i;
    }
    return out;
}

const config_key *find_key(std::string_view key)
{
    const auto *it = std::find_if(CONFIG_KEYS.begin(), CONFIG_KEYS.end(),
                                  [key](const config_key &k) { return k.name == key; });
    return it == CONFIG_KEYS.end() ? nullptr : it;
}

// Whether a and b differ by one character added, left out or changed, or
// by two neighbours swapped.
static bool one_edit_apart(std::string_view a, std::string_view b)
{
    if (a.size() < b.size())
        std::swap(a, b);
    if (a.size() - b.size() > 1)
        return false;
    std::size_t i = 0;
    while (i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size())
        return false; // the same
    if (a.size() != b.size())
        return a.substr(i + 1) == b.substr(i);
    if (a.substr(i + 1) == b.substr(i + 1))
        return true;
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2);
}

const config_key *nearest_key(std::string_view key)
{
    for (const config_key &k : CONFIG_KEYS)
        if (one_edit_apart(k.name, key))
            return &k;
    return nullptr;
}

quoted_field first_quoted_field(std::string_view line)
{
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos)
        return {false, 0, 0};
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos)
        return {false, 0, 0};
    return {true, open, close};
}

void set_path_value(std::string &line, std::string_view value)
{
    // Without both quotes there is no field to set, and guessing one would
    // garble the line.
    const quoted_field q = first_quoted_field(line);
    if (!q.found)
        return;
    line.replace(q.open + 1, q.close - q.open - 1, to_forward_slashes(value));
}

// Whole items only, so B is not taken as listed in "AB"; an item's spaces
// are part of it.
static bool is_listed(std::string_view list, std::string_view item)
{
    std::string items;
    items.reserve(list.size() + 2);
    items.append(",").append(list).append(",");
    std::string wanted;
    wanted.reserve(item.size() + 2);
    wanted.append(",").append(item).append(",");
    return items.find(wanted) != std::string::npos;
}

// Calls each(item) for every item of a value, in order; an empty item
// (which the command line refuses inside a value with commas) names none.
template <class Each> static void each_item(std::string_view value, Each each)
{
    for (std::size_t from = 0; from <= value.size();) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        if (comma > from)
            each(value.substr(from, comma - from));
        from = comma + 1;
    }
}

line_outcome add_list_value(std::string &line, std::string_view value)
{
    const quoted_field q = first_quoted_field(line);
    bool added = false;
    std::size_t close = q.close;
    each_item(value, [&](std::string_view item) {
        if (!q.found)
            return;
        const std::string_view list = std::string_view(line).substr(q.open + 1, close - q.open - 1);
        if (is_listed(list, item))
            return;
        // Only the character before the closing quote is looked at, so a
        // list that ends in a comma keeps its empty item.
        std::string more;
        if (line[close - 1] != '"')
            more += ',';
        more.append(item);
        line.insert(close, more);
        close += more.size();
        added = true;
    });
    // An empty value would add an empty item on every run; every item
    // listed already leaves the file as it was.
    if (!q.found && !value.empty())
        return line_outcome::write_line;
    return added ? line_outcome::write_line : line_outcome::abandon_run;
}

bool holds_empty_item(std::string_view value)
{
    return value.find(',') != std::string_view::npos &&
           (value.front() == ',' || value.back() == ',' ||
            value.find(",,") != std::string_view::npos);
}

// Takes every occurrence of one item out; the commas around it go with it.
static void remove_item(std::string &line, std::string_view item)
{
    const quoted_field q = first_quoted_field(line);
    if (!q.found)
        return;
    std::string items;
    items.reserve(q.close - q.open + 1);
    items.append(1, ',').append(line, q.open + 1, q.close - q.open - 1).append(1, ',');
    std::string wanted;
    wanted.reserve(item.size() + 2);
    wanted.append(1, ',').append(item).append(1, ',');
    // Each occurrence goes with the comma before it; the one after it stays
    // and may begin the next, as in "A,A".
    std::string left;
    std::size_t from = 0;
    for (std::size_t at = items.find(wanted); at != std::string::npos;
         at = items.find(wanted, from)) {
        left.append(items, from, at - from);
        from = at + wanted.size() - 1;
    }
    if (from == 0)
        return;
    left.append(items, from, std::string::npos);
    // What is left of "," + list + ",", without the commas around it.
    const std::size_t kept = left.size() < 2 ? 0 : left.size() - 2;
    line.replace(q.open + 1, q.close - q.open - 1, left, 1, kept);
}

void remove_list_value(std::string &line, std::string_view value)
{
    each_item(value, [&](std::string_view item) { remove_item(line, item); });
}

line_outcome apply_key_rule(const config_key &rule, std::string &line, std::string_view value)
{
    if (rule.kind == key_kind::list_key)
        return add_list_value(line, value);
    set_path_value(line, value);
    return line_outcome::write_line;
}

const char *unstorable_character(std::string_view value)
{
    for (char c : value) {
        switch (c) {
        case '"':
            return "a double quote";
        case '\r':
            return "a carriage return";
        case '\n':
            return "a line feed";
        case '\x1a':
            return "a Ctrl-Z";
        }
    }
    return nullptr;
}
