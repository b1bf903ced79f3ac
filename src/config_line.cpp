// Configuration lines: which lines a key selects, and the path rule.
#include "cfgset.h"

#include <algorithm>
#include <cstring>

std::string_view key_field(std::string_view line)
{
    return line.substr(0, KEY_FIELD_WIDTH);
}

bool selects(std::string_view line, std::string_view key)
{
    // Every line of a file goes through here: with the width known, the
    // compare is a few loads instead of a call.
    if (key.size() == KEY_FIELD_WIDTH)
        return line.size() >= KEY_FIELD_WIDTH &&
               std::memcmp(line.data(), key.data(), KEY_FIELD_WIDTH) == 0;
    return key_field(line) == key;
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

static const config_key *find_key(std::string_view name)
{
    const auto *it = std::find_if(CONFIG_KEYS.begin(), CONFIG_KEYS.end(),
                                  [name](const config_key &k) { return k.name == name; });
    return it == CONFIG_KEYS.end() ? nullptr : it;
}

line_outcome edit_config_line(std::string &line, std::string_view key, std::string_view value)
{
    if (!selects(line, key))
        return line_outcome::write_line;
    // A seven-letter key outside the table selects its lines but has no rule.
    const config_key *known = find_key(key);
    if (known == nullptr)
        return line_outcome::write_line;
    if (known->kind == key_kind::list_key)
        return add_list_value(line, value);
    set_path_value(line, value);
    return line_outcome::write_line;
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
