// The scan's narrow steps where the processor is not x86-64 (the DOS
// build's 386, any other processor): plain code, which the compiler may
// vectorise as the processor allows.  (src/x86_64/scan_sse2.cpp: the
// same with SSE2.)
#include "text_scan.h"

namespace
{

// The stops among the 64 bytes from p, one bit each (bit k for p[k]);
// p[-1] and p[64] must be readable.
template <class Key> std::uint64_t stops_in_64(const char *p, const Key &key)
{
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(is_stop(p, k, 65, p[k - 1], key)) << k;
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
