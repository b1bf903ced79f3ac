// The copy of config.dat, a block at a time: unchanged text goes to the
// sink as spans of the read buffer; only a LF without its CR, a line that
// begins with the key, and the Ctrl-Z that ends the text stop the scan.
// A selected line is gathered whole, edited, and written with the line
// end it had.  The tests' line reader (tests/reference.h) is the rule
// this must keep, byte for byte.
#include "config_copy.h"

#include "line_rules.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace
{

struct copy_state {
    dos_writer &out;
    const config_key *rule; // nullptr: no line changes
    std::string_view value;
    copy_counts &counts;
    std::string line;        // a selected line, as much as has been read
    std::string original;    // the same before its edit
    bool collecting = false; // line goes on in the next block
    char before = '\n';      // the byte before the block
};

enum class step { more, text_ended, abandoned, write_failed };

// A selected line, whole (ended: a LF came after it, with or without CR).
step finish_line(copy_state &s, bool ended)
{
    s.collecting = false;
    if (ended && !s.line.empty() && s.line.back() == '\r')
        s.line.pop_back();
    s.original.assign(s.line);
    if (apply_key_rule(*s.rule, s.line, s.value) == line_outcome::abandon_run)
        return step::abandoned;
    ++s.counts.selected;
    s.counts.changed += s.line != s.original;
    return write_line(s.out, {s.line, ended}) ? step::more : step::write_failed;
}

// The text ends at a Ctrl-Z; nothing after it is read.
step end_text(copy_state &s, step r)
{
    s.counts.ctrl_z = true;
    return r == step::more ? step::text_ended : r;
}

// Gathers the selected line that starts at data[at]; gives where the scan
// goes on, or data.size() when the line goes on in the next block.
step take_line(copy_state &s, std::string_view data, std::size_t at, bool last,
               std::size_t &next)
{
    const std::size_t lf = data.find('\n', at);
    const std::size_t end = std::min(lf, data.substr(0, lf).find(CTRL_Z, at));
    s.line.append(data.substr(at, end == std::string_view::npos ? end : end - at));
    next = end == std::string_view::npos ? data.size() : end + 1;
    if (end == std::string_view::npos) {
        s.collecting = true;
        return last ? finish_line(s, false) : step::more;
    }
    if (data[end] == CTRL_Z)
        return end_text(s, finish_line(s, false));
    return finish_line(s, true);
}

// Copies one block through.  kept: how many bytes at its end start a line
// that the key may select but that is too short to tell yet; they begin
// the next block.
step scan(copy_state &s, std::string_view data, bool last, std::size_t &kept)
{
    kept = 0;
    std::size_t i = 0;
    if (s.collecting)
        if (step r = take_line(s, data, 0, last, i); r != step::more)
            return r;
    const std::string_view key = s.rule ? s.rule->name : std::string_view();
    const int first = s.rule ? static_cast<unsigned char>(key[0]) : -1;
    std::size_t span = i;
    const auto put_span = [&](std::size_t end) {
        return write_bytes(s.out, data.substr(span, end - span));
    };
    while (i < data.size() && !s.collecting) {
        const std::size_t at = next_stop(data, i, s.before, first);
        if (at == data.size())
            break;
        if (data[at] == CTRL_Z)
            return end_text(s, put_span(at) ? step::more : step::write_failed);
        if (data[at] == '\n') {
            if (!put_span(at) || !write_bytes(s.out, "\r\n"))
                return step::write_failed;
            span = i = at + 1;
        } else if (data.size() - at < KEY_FIELD_WIDTH && !last) {
            kept = data.size() - at;
            break;
        } else if (data.compare(at, KEY_FIELD_WIDTH, key) == 0) {
            if (!put_span(at))
                return step::write_failed;
            s.line.clear();
            if (step r = take_line(s, data, at, last, i); r != step::more)
                return r;
            span = i;
        } else {
            i = at + 1;
        }
    }
    const std::size_t end = data.size() - kept;
    if (!s.collecting && !put_span(end))
        return step::write_failed;
    if (end > 0)
        s.before = data[end - 1];
    return step::more;
}

} // namespace

copy_status copy_config(byte_source from, byte_sink to, std::string_view key,
                        std::string_view value, copy_counts &counts, std::size_t block_size)
{
    dos_writer out(std::move(to));
    copy_state s{out, find_key(key), value, counts, {}, {}};
    std::unique_ptr<char[]> buf(new char[block_size + KEY_FIELD_WIDTH]);
    std::size_t kept = 0;
    for (bool last = false; !last;) {
        const long n = from(buf.get() + kept, block_size);
        if (n < 0)
            return copy_status::read_failed;
        const std::size_t size = kept + static_cast<std::size_t>(n);
        last = n == 0;
        switch (scan(s, {buf.get(), size}, last, kept)) {
        case step::text_ended:
            last = true;
            break;
        case step::abandoned:
            return copy_status::abandoned;
        case step::write_failed:
            return copy_status::write_failed;
        case step::more:
            break;
        }
        std::memmove(buf.get(), buf.get() + size - kept, kept);
    }
    return flush_text(out) ? copy_status::copied : copy_status::write_failed;
}
