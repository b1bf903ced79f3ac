// The choice among the scan's three builds on x86-64, where the toolchain
// builds AVX2 and AVX-512 code function by function: what the processor
// has is known by the time main runs (the compiler's own check, at the
// start of the program).
#include "wide_scan.h"

namespace
{

template <class Key>
std::size_t build_scan(scan_build b, std::string_view data, std::size_t from, char before,
                       const Key &key, stop_memo *memo)
{
    if (b == scan_build::avx512)
        return avx512_scan(data, from, before, key, memo);
    if (b == scan_build::avx2)
        return avx2_scan(data, from, before, key, memo);
    return narrow_scan(data, from, before, key, memo);
}

scan_build widest()
{
    return has_build(scan_build::avx512) ? scan_build::avx512
           : has_build(scan_build::avx2) ? scan_build::avx2
                                         : scan_build::narrow;
}

} // namespace

bool has_build(scan_build b)
{
    if (b == scan_build::avx512)
        return __builtin_cpu_supports("avx512bw");
    if (b == scan_build::avx2)
        return __builtin_cpu_supports("avx2");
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

std::size_t widest_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo)
{
    return build_scan(widest(), data, from, before, key, memo);
}

std::size_t widest_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo)
{
    return build_scan(widest(), data, from, before, key, memo);
}
