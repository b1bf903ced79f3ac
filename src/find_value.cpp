// --get's scan: next_stop finds the lines that begin with the key's first
// two bytes; only those are gathered whole and looked into.
#include "find_value.h"

#include "line_rules.h"

#include <algorithm>
#include <memory>

namespace
{

// A gathered line, whole: whether it is the one.
bool holds_value(std::string_view line, std::string_view key, std::string &value)
{
    if (!key_selects(key, line))
        return false;
    const quoted_field q = first_quoted_field(line);
    if (!q.found)
        return false;
    value.assign(line.substr(q.open + 1, q.close - q.open - 1));
    return true;
}

} // namespace

find_status find_value(const byte_source &from, std::string_view key, std::string &value,
                       std::size_t block_size)
{
    if (key.empty())
        return find_status::not_found;
    std::unique_ptr<char[]> buf(new char[block_size]);
    std::string line;       // a line of the key's letter, as much as has been read
    bool gathering = false; // it goes on in this block
    char before = '\n';     // the byte before the block
    for (;;) {
        const long n = from(buf.get(), block_size);
        if (n < 0)
            return find_status::read_failed;
        const std::string_view data(buf.get(), static_cast<std::size_t>(n));
        // The text's end: the file's, or a Ctrl-Z; a line cut there ends
        // there.
        if (data.empty())
            return gathering && holds_value(line, key, value) ? find_status::found
                                                              : find_status::not_found;
        std::size_t i = 0;
        while (i < data.size()) {
            if (!gathering) {
                const std::size_t at = next_stop(data, i, before, key);
                if (at == data.size())
                    break;
                if (data[at] == CTRL_Z)
                    return find_status::not_found;
                i = at + 1;
                // A bare LF, or a line of another key of the same first bytes.
                if (data[at] == '\n' ||
                    (data.size() - at >= KEY_FIELD_WIDTH && !key_selects(key, data.substr(at))))
                    continue;
                gathering = true;
                line.clear();
                i = at;
            }
            const std::size_t lf = data.find('\n', i);
            const std::size_t end = std::min(lf, data.substr(0, lf).find(CTRL_Z, i));
            line.append(data.substr(i, end == std::string_view::npos ? end : end - i));
            if (end == std::string_view::npos)
                break;
            gathering = false;
            if (holds_value(line, key, value))
                return find_status::found;
            if (data[end] == CTRL_Z)
                return find_status::not_found;
            i = end + 1;
        }
        before = data.back();
    }
}
