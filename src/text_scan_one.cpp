// The choice of the scan's build where the toolchain builds one, the
// narrow (the DOS build, the Windows build, a processor other than
// x86-64): it is the widest.  (src/x86_64/scan_builds.cpp: the choice
// among three.)
#include "text_scan.h"

bool has_build(scan_build b)
{
    return b == scan_build::narrow;
}

std::size_t scan_by(scan_build, std::string_view data, std::size_t from, char before,
                    const one_key &key, stop_memo *memo)
{
    return narrow_scan(data, from, before, key, memo);
}

std::size_t scan_by(scan_build, std::string_view data, std::size_t from, char before,
                    const key_starts &key, stop_memo *memo)
{
    return narrow_scan(data, from, before, key, memo);
}

std::size_t widest_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo)
{
    return narrow_scan(data, from, before, key, memo);
}

std::size_t widest_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo)
{
    return narrow_scan(data, from, before, key, memo);
}
