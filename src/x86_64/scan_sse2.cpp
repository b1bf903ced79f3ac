// The scan's narrow steps on x86-64, every one of which has SSE2: four
// groups of sixteen bytes a step.  (scan_avx2.cpp, scan_avx512.cpp: the
// same, wider; text_scan_plain.cpp: the steps of other processors.)
#include "text_scan.h"

#include <emmintrin.h>

namespace
{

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

// The stops among the 64 bytes from p, one bit each (bit k for p[k]);
// p[-1] and p[64] must be readable.  The bytes before and after each come
// from loads one byte back and one on, rather than from bytes carried
// over, so that the four groups of sixteen do not wait for each other.
std::uint64_t stops_in_64(const char *p, const one_key &key)
{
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
}

// For a set: the bare LFs and Ctrl-Zs as above, and the line starts, each
// of whose first two bytes are then looked up in the set.
std::uint64_t stops_in_64(const char *p, const key_starts &key)
{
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
}

template <class Key>
std::size_t narrow_loop(std::string_view data, std::size_t from, char before, const Key &key,
                        stop_memo *memo)
{
    return scan_with(data, from, before, key, memo,
                     [](const char *p, const Key &k) { return stops_in_64(p, k); });
}

} // namespace

std::size_t narrow_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo)
{
    return narrow_loop(data, from, before, key, memo);
}

std::size_t narrow_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo)
{
    return narrow_loop(data, from, before, key, memo);
}
