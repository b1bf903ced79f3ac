// DOS text: POSIX has no text mode, so the tool keeps the conventions itself.
#include "dos_text.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <utility>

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

// What a line start must begin with to stop the scan: one byte (or none,
// -1), compared sixteen at a time, or a set of them, looked up at each
// line start alone, of which a block of 64 bytes holds one or two.
struct one_first {
    int first;
    bool has(char c) const { return first >= 0 && c == static_cast<char>(first); }
};

bool is_stop(char c, char prev, const one_first &key)
{
    return c == '\n' ? prev != '\r' : c == CTRL_Z || (key.has(c) && prev == '\n');
}

bool is_stop(char c, char prev, const first_bytes &key)
{
    return c == '\n' ? prev != '\r' : c == CTRL_Z || (key.has(c) && prev == '\n');
}

#if defined(__SSE2__)
std::uint64_t mask_of(const __m128i (&s)[4])
{
    std::uint64_t m = 0;
    for (int g = 0; g < 4; ++g)
        m |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(s[g])))
             << (16 * g);
    return m;
}
#endif

// The stops among the 64 bytes from p, one bit each (bit k for p[k]);
// p[-1] must be readable.  The byte before each comes from a second load,
// one byte back, rather than from a byte carried over, so that the four
// groups of sixteen do not wait for each other.  SSE2 is part of every
// x86-64; elsewhere the loop is plain, and the compiler may vectorise it.
std::uint64_t stops_in_64(const char *p, const one_first &key)
{
#if defined(__SSE2__)
    // Without a key, its compare is made against Ctrl-Z, a stop anyway.
    const __m128i k = _mm_set1_epi8(key.first >= 0 ? static_cast<char>(key.first) : CTRL_Z);
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(CTRL_Z);
    __m128i s[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g - 1));
        const __m128i bare_lf = _mm_andnot_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(v, lf));
        const __m128i line_key = _mm_and_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(v, k));
        s[g] = _mm_or_si128(_mm_or_si128(bare_lf, line_key), _mm_cmpeq_epi8(v, z));
    }
    // Most groups hold no stop: one test tells, before the mask is built.
    const __m128i any = _mm_or_si128(_mm_or_si128(s[0], s[1]), _mm_or_si128(s[2], s[3]));
    return _mm_movemask_epi8(any) == 0 ? 0 : mask_of(s);
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(is_stop(p[k], p[k - 1], key)) << k;
    return m;
#endif
}

// For a set: the bare LFs and Ctrl-Zs as above, and the line starts, each
// of whose first bytes is then looked up in the set.
std::uint64_t stops_in_64(const char *p, const first_bytes &key)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(CTRL_Z);
    __m128i s[4], starts[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g - 1));
        const __m128i after_lf = _mm_cmpeq_epi8(b, lf);
        s[g] = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(v, lf)),
                            _mm_cmpeq_epi8(v, z));
        starts[g] = after_lf;
    }
    // A bare LF or a Ctrl-Z is rare in a file of CR LF lines: one test.
    const __m128i any = _mm_or_si128(_mm_or_si128(s[0], s[1]), _mm_or_si128(s[2], s[3]));
    std::uint64_t m = _mm_movemask_epi8(any) == 0 ? 0 : mask_of(s);
    for (std::uint64_t at = mask_of(starts); at != 0; at &= at - 1) {
        const int k = std::countr_zero(at);
        if (key.has(p[k]))
            m |= std::uint64_t{1} << k;
    }
    return m;
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(is_stop(p[k], p[k - 1], key)) << k;
    return m;
#endif
}

// Sixty-four bytes a test: a run of CR LF lines none of which begins with
// one of the keys' first letters goes by without a stop.
template <class Key>
std::size_t scan_for_stop(std::string_view data, std::size_t from, char before, const Key &key)
{
    const char *p = data.data();
    const std::size_t n = data.size();
    std::size_t i = from;
    // data[-1] is not the caller's to read: the first byte is tested alone.
    if (i == 0 && n > 0) {
        if (is_stop(p[0], before, key))
            return 0;
        i = 1;
    }
    for (; i + 64 <= n; i += 64)
        if (const std::uint64_t m = stops_in_64(p + i, key); m != 0)
            return i + static_cast<std::size_t>(std::countr_zero(m));
    for (; i < n; ++i)
        if (is_stop(p[i], p[i - 1], key))
            return i;
    return n;
}

} // namespace

std::size_t next_stop(std::string_view data, std::size_t from, char before, int first)
{
    return scan_for_stop(data, from, before, one_first{first});
}

std::size_t next_stop(std::string_view data, std::size_t from, char before,
                      const first_bytes &firsts, stop_memo &memo)
{
    if (memo.mask != 0 && from > memo.window && from < memo.window + 64) {
        if (const std::uint64_t rest = memo.mask & (~std::uint64_t{0} << (from - memo.window)))
            return memo.window + static_cast<std::size_t>(std::countr_zero(rest));
        from = memo.window + 64;
    }
    memo.mask = 0;
    const char *p = data.data();
    const std::size_t n = data.size();
    std::size_t i = from;
    if (i == 0 && n > 0) {
        if (is_stop(p[0], before, firsts))
            return 0;
        i = 1;
    }
    for (; i + 64 <= n; i += 64)
        if (const std::uint64_t m = stops_in_64(p + i, firsts); m != 0) {
            memo = {i, m};
            return i + static_cast<std::size_t>(std::countr_zero(m));
        }
    for (; i < n; ++i)
        if (is_stop(p[i], p[i - 1], firsts))
            return i;
    return n;
}
