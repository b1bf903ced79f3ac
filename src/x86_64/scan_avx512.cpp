// The scan's steps with AVX-512 (its byte compares, BW), where the
// processor has them: the sixty-four bytes in one register, and each
// compare gives its bits straight into a mask, so that a step is about
// fifteen instructions against AVX2's thirty-odd.  Built for it function
// by function (target); not in the Windows build, as scan_avx2.cpp is not.
#include "wide_scan.h"

#include <immintrin.h>

#include <cstring>

#define WIDEST __attribute__((target("avx512f,avx512bw")))

namespace
{

WIDEST __m512i load64(const char *p)
{
    return _mm512_loadu_si512(p);
}

WIDEST __m512i bytes(char c)
{
    return _mm512_set1_epi8(c);
}

// The stops that are no key's: a LF with no CR before it, a Ctrl-Z.
WIDEST __mmask64 text_stops(__m512i v, __m512i b)
{
    return _kor_mask64(_mm512_mask_cmpeq_epi8_mask(
                           _knot_mask64(_mm512_cmpeq_epi8_mask(b, bytes('\r'))), v, bytes('\n')),
                       _mm512_cmpeq_epi8_mask(v, bytes(CTRL_Z)));
}

// As stops_in_64 in scan_sse2.cpp: p[-1] and p[64] are read.
WIDEST std::uint64_t widest_stops_in_64(const char *p, const one_key &key)
{
    // Without a key, its compares are made against Ctrl-Z, a stop anyway.
    const char c0 = key.k0 >= 0 ? static_cast<char>(key.k0) : CTRL_Z;
    const char c1 = key.k0 >= 0 ? key.k1 : CTRL_Z;
    const __m512i v = load64(p), b = load64(p - 1), a = load64(p + 1);
    const __mmask64 line_key = _mm512_mask_cmpeq_epi8_mask(
        _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(b, bytes('\n')), v, bytes(c0)), a,
        bytes(c1));
    return _cvtmask64_u64(_kor_mask64(text_stops(v, b), line_key));
}

// A table of sixteen bytes in each quarter.  (Set from two halves:
// _mm512_broadcast_i32x4 and _mm512_shuffle_i32x4 have GCC 12 warn of an
// uninitialised value inside its own header.)
WIDEST __m512i table(const std::uint8_t (&t)[16])
{
    long long lo, hi;
    std::memcpy(&lo, t, 8);
    std::memcpy(&hi, t + 8, 8);
    return _mm512_set4_epi64(hi, lo, hi, lo);
}

// For a set, as in scan_avx2.cpp: the rows of each byte from the
// tables of its two halves, and of the byte after it from its low half;
// only the line starts where both have a row in common are looked up.
WIDEST std::uint64_t widest_stops_in_64(const char *p, const key_starts &key)
{
    const __m512i half = bytes(0x0f);
    const __m512i v = load64(p), b = load64(p - 1), a = load64(p + 1);
    const __m512i rows = _mm512_and_si512(
        _mm512_and_si512(_mm512_shuffle_epi8(table(key.low_rows), _mm512_and_si512(v, half)),
                         _mm512_shuffle_epi8(table(key.high_rows),
                                             _mm512_and_si512(_mm512_srli_epi16(v, 4), half))),
        _mm512_shuffle_epi8(table(key.second_rows), _mm512_and_si512(a, half)));
    std::uint64_t m = _cvtmask64_u64(text_stops(v, b));
    for (std::uint64_t at = _cvtmask64_u64(
             _mm512_mask_test_epi8_mask(_mm512_cmpeq_epi8_mask(b, bytes('\n')), rows, rows));
         at != 0; at &= at - 1) {
        const int k = std::countr_zero(at);
        if (key.starts(p[k], p[k + 1]))
            m |= std::uint64_t{1} << k;
    }
    return m;
}

template <class Key>
WIDEST std::size_t widest_loop(std::string_view data, std::size_t from, char before, const Key &key,
                               stop_memo *memo)
{
    return scan_with(data, from, before, key, memo,
                     [](const char *p, const Key &k) WIDEST { return widest_stops_in_64(p, k); });
}

} // namespace

std::size_t avx512_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo)
{
    return widest_loop(data, from, before, key, memo);
}

std::size_t avx512_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo)
{
    return widest_loop(data, from, before, key, memo);
}
