// One setting of the copy on one line: the rule of a selected line, what
// it counts for the setting, and the line as the copy writes it, for
// --diff.  The overload of
// copy_config for one setting.
#include "config_copy.h"

#include <utility>

line_outcome apply_pair(const copy_pair &p, std::string &line)
{
    if (!p.remove)
        return apply_key_rule(*p.rule, line, p.value);
    remove_list_value(line, p.value);
    return line_outcome::write_line;
}

bool count_line(copy_pair &p, std::string_view before, std::string_view after)
{
    const bool changed = after != before;
    ++p.selected;
    p.quoted += first_quoted_field(before).found;
    p.changed += changed;
    return changed;
}

copy_status copy_config(const byte_source &from, byte_sink to, std::string_view key,
                        std::string_view value, copy_counts &counts, std::size_t block_size)
{
    copy_pair pair{key, value, find_key(key)};
    return copy_config(from, copy_target{std::move(to), {}}, {&pair, 1}, counts, block_size);
}

std::string edited_line(std::string_view stored, std::span<const copy_pair> pairs)
{
    const bool ended = stored.ends_with('\n');
    std::string line(stored.substr(0, stored.size() - ended));
    if (ended && line.ends_with('\r'))
        line.pop_back();
    for (const copy_pair &p : pairs)
        if (p.rule && key_selects(p.key, line)) {
            (void)apply_pair(p, line);
            break;
        }
    return ended ? line + "\r\n" : line;
}
