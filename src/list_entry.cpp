// The list entry: a comma-separated list of names in its first quoted field.
#include "cfgset.h"

// Whole items only, so B is not taken as listed in "AB"; a value holding
// commas is listed when it stands as a run of whole items.
static bool is_listed(std::string_view list, std::string_view value)
{
    std::string items;
    items.reserve(list.size() + 2);
    items.append(",").append(list).append(",");
    std::string wanted;
    wanted.reserve(value.size() + 2);
    wanted.append(",").append(value).append(",");
    return items.find(wanted) != std::string::npos;
}

line_outcome add_list_value(std::string &line, std::string_view value)
{
    // An empty value would add an empty item on every run.
    if (value.empty())
        return line_outcome::abandon_run;
    const quoted_field q = first_quoted_field(line);
    if (!q.found)
        return line_outcome::write_line;
    const std::string_view list = std::string_view(line).substr(q.open + 1, q.close - q.open - 1);
    if (is_listed(list, value))
        return line_outcome::abandon_run;
    // Only the character before the closing quote is looked at, so a list
    // that ends in a comma keeps its empty item.
    std::string added;
    if (line[q.close - 1] != '"')
        added += ',';
    added.append(value);
    line.insert(q.close, added);
    return line_outcome::write_line;
}
