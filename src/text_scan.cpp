// The scan of DOS text for where the copy and --get must look: sixty-four
// bytes a test, a key's line told by its first two bytes, so that the
// lines of other keys of the same first letter go by without a stop.
#include "text_scan.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>

namespace
{

#if defined(__SSE2__)
std::uint64_t mask_of(const __m128i (&s)[4])
{
    std::uint64_t m = 0;
    for (int g = 0; g < 4; ++g)
        m |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(s[g])))
             << (16 * g);
    return m;
}

__m128i load(const char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

// The stops among the 64 bytes from p, one bit each (bit k for p[k]);
// p[-1] and p[64] must be readable.  The bytes before and after each come
// from loads one byte back and one on, rather than from bytes carried
// over, so that the four groups of sixteen do not wait for each other.
// SSE2 is part of every x86-64; elsewhere the loop is plain, and the
// compiler may vectorise it.  (text_scan_avx2.cpp: the same with AVX2.)
std::uint64_t stops_in_64(const char *p, const one_key &key)
{
#if defined(__SSE2__)
    // Without a key, its compares are made against Ctrl-Z, a stop anyway.
    const char c0 = key.k0 >= 0 ? static_cast<char>(key.k0) : CTRL_Z;
    const __m128i k0 = _mm_set1_epi8(c0), k1 = _mm_set1_epi8(key.k0 >= 0 ? key.k1 : CTRL_Z);
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(CTRL_Z);
    __m128i s[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i v = load(p + 16 * g), b = load(p + 16 * g - 1), a = load(p + 16 * g + 1);
        const __m128i bare_lf = _mm_andnot_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(v, lf));
        const __m128i line_key = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(v, k0)), _mm_cmpeq_epi8(a, k1));
        s[g] = _mm_or_si128(_mm_or_si128(bare_lf, line_key), _mm_cmpeq_epi8(v, z));
    }
    // Most groups hold no stop: one test tells, before the mask is built.
    const __m128i any = _mm_or_si128(_mm_or_si128(s[0], s[1]), _mm_or_si128(s[2], s[3]));
    return _mm_movemask_epi8(any) == 0 ? 0 : mask_of(s);
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(is_stop(p, k, 65, p[k - 1], key)) << k;
    return m;
#endif
}

// For a set: the bare LFs and Ctrl-Zs as above, and the line starts, each
// of whose first two bytes are then looked up in the set.
std::uint64_t stops_in_64(const char *p, const key_starts &key)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(CTRL_Z);
    __m128i s[4], starts[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i v = load(p + 16 * g), b = load(p + 16 * g - 1);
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
        if (key.starts(p[k], p[k + 1]))
            m |= std::uint64_t{1} << k;
    }
    return m;
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(is_stop(p, k, 65, p[k - 1], key)) << k;
    return m;
#endif
}

template <class Key>
std::size_t narrow_loop(std::string_view data, std::size_t from, char before, const Key &key,
                        stop_memo *memo)
{
    return scan_with(data, from, before, key, memo,
                     [](const char *p, const Key &k) { return stops_in_64(p, k); });
}

template <class Key>
std::size_t build_scan(scan_build b, std::string_view data, std::size_t from, char before,
                       const Key &key, stop_memo *memo)
{
#if defined(CFGSET_WIDE_SCAN)
    if (b == scan_build::avx512)
        return avx512_scan(data, from, before, key, memo);
    if (b == scan_build::avx2)
        return avx2_scan(data, from, before, key, memo);
#endif
    (void)b;
    return scan_with(data, from, before, key, memo,
                     [](const char *p, const Key &k) { return stops_in_64(p, k); });
}

template <class Key>
std::size_t scan_for_stop(std::string_view data, std::size_t from, char before, const Key &key,
                          stop_memo *memo)
{
    const scan_build b = has_build(scan_build::avx512) ? scan_build::avx512
                         : has_build(scan_build::avx2) ? scan_build::avx2
                                                       : scan_build::narrow;
    return build_scan(b, data, from, before, key, memo);
}

} // namespace

// What the processor has is known by the time main runs.
bool has_build(scan_build b)
{
#if defined(CFGSET_WIDE_SCAN)
    if (b == scan_build::avx512)
        return __builtin_cpu_supports("avx512bw");
    if (b == scan_build::avx2)
        return __builtin_cpu_supports("avx2");
#endif
    return b == scan_build::narrow;
}

std::size_t scan_by(scan_build b, std::string_view data, std::size_t from, char before,
                    const one_key &key, stop_memo *memo)
{
    return build_scan(b, data, from, before, key, memo);
}

std::size_t scan_by(scan_build b, std::string_view data, std::size_t from, char before,
                    const key_starts &key, stop_memo *memo)
{
    return build_scan(b, data, from, before, key, memo);
}

void key_starts::add(std::string_view key)
{
    if (key.size() < 2)
        return;
    const auto c = static_cast<unsigned char>(key[0]), d = static_cast<unsigned char>(key[1]);
    std::uint8_t &row = slot[c];
    const bool added = row == 0;
    if (added)
        row = rows < ROWS ? ++rows : ANY;
    const int bit = row == ANY ? 0xff : 1 << (row - 1);
    for (int h = 0; h < 16; ++h) {
        const auto put = [&](std::uint8_t &rows_of, bool here) {
            rows_of |= static_cast<std::uint8_t>(here || row == ANY ? bit : 0);
        };
        if (added) {
            put(low_rows[h], h == c % 16);
            put(high_rows[h], h == c / 16);
        }
        put(second_rows[h], h == d % 16);
    }
    if (row != ANY)
        second[row - 1][d / 32] |= std::uint32_t{1} << (d % 32);
}

std::size_t next_stop(std::string_view data, std::size_t from, char before, std::string_view key)
{
    one_key k;
    if (key.size() >= 2)
        k = {static_cast<unsigned char>(key[0]), key[1]};
    return scan_for_stop(data, from, before, k, nullptr);
}

std::size_t next_stop(std::string_view data, std::size_t from, char before, const key_starts &keys,
                      stop_memo &memo)
{
    if (memo.mask != 0 && from > memo.window && from < memo.window + 64) {
        if (const std::uint64_t rest = memo.mask & (~std::uint64_t{0} << (from - memo.window)))
            return memo.window + static_cast<std::size_t>(std::countr_zero(rest));
        from = memo.window + 64;
    }
    memo.mask = 0;
    return scan_for_stop(data, from, before, keys, &memo);
}
