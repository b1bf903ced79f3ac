// DOS text: POSIX has no text mode, so the tool keeps the conventions itself.
#include "dos_text.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <utility>

static constexpr char CTRL_Z = '\x1a';

dos_reader::dos_reader(byte_source src, std::size_t block_size)
    : source(std::move(src)), block(new char[block_size]), block_size(block_size)
{
}

// Ctrl-Z is looked for once per block: the text ends there, so the block
// is cut short and nothing more is read.
static bool refill(dos_reader &in)
{
    const long n = in.source(in.block.get(), in.block_size);
    if (n < 0)
        return false;
    in.pos = 0;
    in.end = static_cast<std::size_t>(n);
    if (n == 0)
        in.at_end = true;
    if (const void *z = std::memchr(in.block.get(), CTRL_Z, in.end)) {
        in.end = static_cast<std::size_t>(static_cast<const char *>(z) - in.block.get());
        in.at_end = true;
        in.ctrl_z = true;
    }
    return true;
}

// The CR of a CR LF may have come at the end of the block before; the
// carried text holds it then.
static text_line ended_line(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return {text, true};
}

read_status read_line(dos_reader &in, text_line &line)
{
    in.carry.clear();
    for (;;) {
        if (in.pos == in.end) {
            if (in.at_end) {
                if (in.carry.empty())
                    return read_status::end;
                line = {in.carry, false};
                return read_status::line;
            }
            if (!refill(in))
                return read_status::failed;
            continue;
        }
        const char *start = in.block.get() + in.pos;
        const std::size_t avail = in.end - in.pos;
        const char *lf = static_cast<const char *>(std::memchr(start, '\n', avail));
        if (lf == nullptr) {
            in.carry.append(start, avail);
            in.pos = in.end;
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(lf - start);
        in.pos += len + 1;
        if (in.carry.empty()) {
            line = ended_line({start, len});
        } else {
            in.carry.append(start, len);
            line = ended_line(in.carry);
        }
        return read_status::line;
    }
}

dos_writer::dos_writer(byte_sink snk, std::size_t size)
    : sink(std::move(snk)), block(new char[size]), block_size(size)
{
}

bool flush_text(dos_writer &out)
{
    if (out.used == 0)
        return true;
    const std::size_t n = std::exchange(out.used, 0);
    return out.sink({out.block.get(), n});
}

bool write_bytes(dos_writer &out, std::string_view bytes)
{
    if (bytes.size() > out.block_size - out.used || bytes.size() >= DOS_DIRECT_WRITE) {
        if (!flush_text(out))
            return false;
        if (bytes.size() >= DOS_DIRECT_WRITE || bytes.size() > out.block_size)
            return out.sink(bytes);
    }
    std::memcpy(out.block.get() + out.used, bytes.data(), bytes.size());
    out.used += bytes.size();
    return true;
}

bool write_line(dos_writer &out, text_line line)
{
    return write_bytes(out, line.text) && (!line.ended || write_bytes(out, "\r\n"));
}

namespace
{

bool is_stop(char c, char prev, int first)
{
    return c == '\n' ? prev != '\r' : first >= 0 && c == static_cast<char>(first) && prev == '\n';
}

// For sixteen bytes from p, one bit each (bit k for p[k]): which are LF,
// CR, and the key's first letter.  SSE2 is part of every x86-64; elsewhere
// the loop is plain, and the compiler may vectorise it.
struct masks16 {
    std::uint32_t lf = 0, cr = 0, key = 0;
};

masks16 masks_of(const char *p, int first)
{
    masks16 m;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    m.lf = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    m.cr = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    if (first >= 0)
        m.key = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(first)))));
#else
    for (int k = 0; k < 16; ++k) {
        m.lf |= static_cast<std::uint32_t>(p[k] == '\n') << k;
        m.cr |= static_cast<std::uint32_t>(p[k] == '\r') << k;
        m.key |= static_cast<std::uint32_t>(first >= 0 && p[k] == static_cast<char>(first)) << k;
    }
#endif
    return m;
}

} // namespace

// Sixteen bytes at a time: a run of CR LF lines none of which begins with
// the key's first letter goes by without a stop.
std::size_t next_stop(std::string_view data, std::size_t from, char before, int first)
{
    const char *p = data.data();
    const std::size_t n = data.size();
    std::size_t i = from;
    char prev = i > 0 ? p[i - 1] : before;
    for (; i + 16 <= n; i += 16) {
        const masks16 m = masks_of(p + i, first);
        const std::uint32_t after_cr = (m.cr << 1) | (prev == '\r' ? 1u : 0u);
        const std::uint32_t after_lf = (m.lf << 1) | (prev == '\n' ? 1u : 0u);
        const std::uint32_t stops = ((m.lf & ~after_cr) | (m.key & after_lf)) & 0xffffu;
        if (stops != 0)
            return i + static_cast<std::size_t>(std::countr_zero(stops));
        prev = p[i + 15];
    }
    for (; i < n; prev = p[i++])
        if (is_stop(p[i], prev, first))
            return i;
    return n;
}
