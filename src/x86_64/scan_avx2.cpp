// The scan's steps with AVX2, where the processor has it: two groups of
// thirty-two bytes, half the instructions of SSE2's four, each compare
// leaving its operands as they were, and for a set of keys a table
// lookup of each byte in place of a look at each line start.  Built for
// AVX2 function by function (target), so that nothing else in the tool
// comes to need it.  Not in the Windows build: MinGW's GCC does not
// align its stack for 32-byte values, and a spilled vector would fault
// (CMakeLists.txt).
#include "wide_scan.h"

#include <immintrin.h>

#define WIDE __attribute__((target("avx2")))

namespace
{

WIDE __m256i load32(const char *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

WIDE std::uint64_t mask_of(__m256i lo, __m256i hi)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// As stops_in_64 in scan_sse2.cpp: p[-1] and p[64] are read.
WIDE std::uint64_t wide_stops_in_64(const char *p, const one_key &key)
{
    // Without a key, its compares are made against Ctrl-Z, a stop anyway.
    const char c0 = key.k0 >= 0 ? static_cast<char>(key.k0) : CTRL_Z;
    const __m256i k0 = _mm256_set1_epi8(c0), k1 = _mm256_set1_epi8(key.k0 >= 0 ? key.k1 : CTRL_Z);
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    const __m256i z = _mm256_set1_epi8(CTRL_Z);
    __m256i s[2];
    for (int g = 0; g < 2; ++g) {
        const __m256i v = load32(p + 32 * g), b = load32(p + 32 * g - 1);
        const __m256i a = load32(p + 32 * g + 1);
        const __m256i bare_lf =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(v, lf));
        const __m256i line_key =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(v, k0)),
                             _mm256_cmpeq_epi8(a, k1));
        s[g] = _mm256_or_si256(_mm256_or_si256(bare_lf, line_key), _mm256_cmpeq_epi8(v, z));
    }
    const __m256i any = _mm256_or_si256(s[0], s[1]);
    return _mm256_testz_si256(any, any) ? 0 : mask_of(s[0], s[1]);
}

// A table of sixteen bytes, in both halves.
WIDE __m256i table(const std::uint8_t (&t)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

// A byte's rows, as a table of low four bits and one of high four give
// them (key_starts).
WIDE __m256i rows_of(__m256i v, __m256i low_rows, __m256i high_rows)
{
    const __m256i half = _mm256_set1_epi8(0x0f);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(low_rows, _mm256_and_si256(v, half)),
        _mm256_shuffle_epi8(high_rows, _mm256_and_si256(_mm256_srli_epi16(v, 4), half)));
}

// For a set: the line starts whose first byte is a row's and whose second
// has the low half of one of that row's, each table of sixteen looked up
// for thirty-two bytes at once; only those are then looked up in the set.
// The second byte's high half would cost as much again for the few lines
// it tells apart.
WIDE std::uint64_t wide_stops_in_64(const char *p, const key_starts &key)
{
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    const __m256i z = _mm256_set1_epi8(CTRL_Z);
    const __m256i first_low = table(key.low_rows), first_high = table(key.high_rows);
    const __m256i second = table(key.second_rows), half = _mm256_set1_epi8(0x0f);
    __m256i s[2], starts[2];
    for (int g = 0; g < 2; ++g) {
        const __m256i v = load32(p + 32 * g), b = load32(p + 32 * g - 1);
        const __m256i a = load32(p + 32 * g + 1);
        s[g] =
            _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(v, lf)),
                            _mm256_cmpeq_epi8(v, z));
        const __m256i rows =
            _mm256_and_si256(rows_of(v, first_low, first_high),
                             _mm256_shuffle_epi8(second, _mm256_and_si256(a, half)));
        starts[g] = _mm256_andnot_si256(_mm256_cmpeq_epi8(rows, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi8(b, lf));
    }
    const __m256i stops = _mm256_or_si256(s[0], s[1]);
    const __m256i any = _mm256_or_si256(stops, _mm256_or_si256(starts[0], starts[1]));
    if (_mm256_testz_si256(any, any))
        return 0;
    std::uint64_t m = _mm256_testz_si256(stops, stops) ? 0 : mask_of(s[0], s[1]);
    for (std::uint64_t at = mask_of(starts[0], starts[1]); at != 0; at &= at - 1) {
        const int k = std::countr_zero(at);
        if (key.starts(p[k], p[k + 1]))
            m |= std::uint64_t{1} << k;
    }
    return m;
}

template <class Key>
WIDE std::size_t wide_loop(std::string_view data, std::size_t from, char before, const Key &key,
                           stop_memo *memo)
{
    return scan_with(data, from, before, key, memo,
                     [](const char *p, const Key &k) WIDE { return wide_stops_in_64(p, k); });
}

} // namespace

std::size_t avx2_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                      stop_memo *memo)
{
    return wide_loop(data, from, before, key, memo);
}

std::size_t avx2_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                      stop_memo *memo)
{
    return wide_loop(data, from, before, key, memo);
}
