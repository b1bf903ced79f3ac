// The copy of config.dat, a block at a time: unchanged text goes to the
// sink as spans of the read buffer; only a LF without its CR, a line that
// begins with one of the keys, and the Ctrl-Z that ends the text stop the
// scan.  A selected line is gathered whole, edited, and written with the
// line end it had.  The tests' line reader (tests/reference.h) is the rule
// this must keep, byte for byte.
#include "config_copy.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct copy_state {
    copy_state(dos_writer &o, std::span<copy_pair> p, const copy_target &t, copy_counts &c)
        : out(o), pairs(p), to(t), counts(c)
    {
    }
    dos_writer &out;
    std::span<copy_pair> pairs;
    // The pairs with a rule, each with its key as key_field gives it.
    std::vector<std::pair<std::uint64_t, copy_pair *>> keys;
    const copy_target &to;
    copy_counts &counts;
    std::string_view one;      // the key next_stop looks for, unless several
    bool several = false;      // the keys begin with more than one pair of bytes
    key_starts starts;         // theirs, for several
    stop_memo memo;            // next_stop's, for several, in this block
    std::string line;          // a selected line, as much as has been read
    std::string original;      // the same before its edit
    copy_pair *pair = nullptr; // whose key selects it
    std::uint64_t line_at = 0; // where in the source it starts
    bool collecting = false;   // line goes on in the next block
    char before = '\n';        // the byte before the block
    std::uint64_t base = 0;    // where in the source the block starts
};

enum class step { more, text_ended, abandoned, write_failed };

// Until the copy first differs from the source, nothing need be written.
bool held_back(const copy_state &s)
{
    return s.to.start && !s.counts.differs;
}

// The copy differs from the source from at on: the caller brings over
// what came before.
bool differ_at(copy_state &s, std::uint64_t at)
{
    if (s.counts.differs)
        return true;
    s.counts.differs = true;
    return !s.to.start || s.to.start(at);
}

bool put(copy_state &s, std::string_view bytes)
{
    return held_back(s) || write_bytes(s.out, bytes);
}

// A selected line, whole (ended: a LF came after it, with or without CR).
step finish_line(copy_state &s, bool ended)
{
    s.collecting = false;
    const bool had_cr = ended && !s.line.empty() && s.line.back() == '\r';
    if (had_cr)
        s.line.pop_back();
    s.original.assign(s.line);
    if (apply_pair(*s.pair, s.line) == line_outcome::abandon_run) {
        s.counts.abandoned = static_cast<std::size_t>(s.pair - s.pairs.data());
        return step::abandoned;
    }
    const bool changed = count_line(*s.pair, s.original, s.line);
    if ((changed || (ended && !had_cr)) && !differ_at(s, s.line_at))
        return step::write_failed;
    if (held_back(s))
        return step::more;
    return write_line(s.out, {s.line, ended}) ? step::more : step::write_failed;
}

// The text ends at the Ctrl-Z at data[at]; nothing after it is read, and
// the copy, which drops it and the rest, differs from there on.
step end_text(copy_state &s, step r, std::size_t at)
{
    s.counts.ctrl_z = true;
    if (r != step::more)
        return r;
    return differ_at(s, s.base + at) ? step::text_ended : step::write_failed;
}

// Gathers the selected line that starts at data[at]; gives where the scan
// goes on, or data.size() when the line goes on in the next block.
step take_line(copy_state &s, std::string_view data, std::size_t at, bool last, std::size_t &next)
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
        return end_text(s, finish_line(s, false), end);
    return finish_line(s, true);
}

std::size_t next_look(copy_state &s, std::string_view data, std::size_t from)
{
    return s.several ? next_stop(data, from, s.before, s.starts, s.memo)
                     : next_stop(data, from, s.before, s.one);
}

// A key field as one eight-byte load, the byte after it masked off.
constexpr std::uint64_t FIELD_MASK =
    std::endian::native == std::endian::little ? 0x00ffffffffffffffull : 0xffffffffffffff00ull;

std::uint64_t key_field(const char *at)
{
    static_assert(KEY_FIELD_WIDTH == 7);
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v & FIELD_MASK;
}

copy_pair *pair_of(copy_state &s, std::string_view data, std::size_t at)
{
    if (data.size() - at > KEY_FIELD_WIDTH) {
        const std::uint64_t field = key_field(data.data() + at);
        for (const auto &[key, p] : s.keys)
            if (key == field)
                return p;
        return nullptr;
    }
    for (copy_pair &p : s.pairs)
        if (p.rule && key_selects(p.rule->name, data.substr(at)))
            return &p;
    return nullptr;
}

// Copies one block through.  kept: how many bytes at its end start a line
// that a key may select but that is too short to tell yet; they begin the
// next block.
step scan(copy_state &s, std::string_view data, bool last, std::size_t &kept)
{
    kept = 0;
    s.memo = {};
    std::size_t i = 0;
    if (s.collecting)
        if (step r = take_line(s, data, 0, last, i); r != step::more)
            return r;
    std::size_t span = i;
    const auto put_span = [&](std::size_t end) { return put(s, data.substr(span, end - span)); };
    while (i < data.size() && !s.collecting) {
        const std::size_t at = next_look(s, data, i);
        if (at == data.size())
            break;
        if (data[at] == CTRL_Z)
            return end_text(s, put_span(at) ? step::more : step::write_failed, at);
        if (data[at] == '\n') {
            if (!put_span(at) || !differ_at(s, s.base + at) || !write_bytes(s.out, "\r\n"))
                return step::write_failed;
            span = i = at + 1;
        } else if (data.size() - at < KEY_FIELD_WIDTH && !last) {
            kept = data.size() - at;
            break;
        } else if (copy_pair *p = pair_of(s, data, at)) {
            if (!put_span(at))
                return step::write_failed;
            s.line.clear();
            s.pair = p;
            s.line_at = s.base + at;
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

// What the scan stops at: one key, whose first two bytes all the keys
// share, or the set of theirs.
void set_letters(copy_state &s)
{
    for (copy_pair &p : s.pairs)
        if (p.rule) {
            const std::string_view name = p.rule->name;
            char field[8] = {};
            std::memcpy(field, name.data(), KEY_FIELD_WIDTH);
            s.keys.emplace_back(key_field(field), &p);
            s.several = s.several || (!s.one.empty() && s.one.substr(0, 2) != name.substr(0, 2));
            if (s.one.empty())
                s.one = name;
            s.starts.add(name);
        }
}

} // namespace

copy_status copy_config(const byte_source &from, const copy_target &to, std::span<copy_pair> pairs,
                        copy_counts &counts, std::size_t block_size)
{
    dos_writer out(to.sink, block_size);
    copy_state s(out, pairs, to, counts);
    set_letters(s);
    std::unique_ptr<char[]> buf(new char[block_size + KEY_FIELD_WIDTH]);
    std::size_t kept = 0;
    std::uint64_t offset = 0; // bytes read
    for (bool last = false; !last;) {
        const long n = from(buf.get() + kept, block_size);
        if (n < 0)
            return copy_status::read_failed;
        s.base = offset - kept;
        offset += static_cast<std::uint64_t>(n);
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
    for (const copy_pair &p : pairs) {
        counts.selected += p.selected;
        counts.changed += p.changed;
    }
    return flush_text(out) ? copy_status::copied : copy_status::write_failed;
}
