// wide_scan.h - the scan's AVX2 and AVX-512 builds (scan_avx2.cpp,
// scan_avx512.cpp), which scan_builds.cpp chooses among.
//
// Calling sequence: if (has_build(scan_build::avx2)) avx2_scan(data, from,
// before, key, memo), as narrow_scan (text_scan.h); avx512_scan likewise.
//
// Error contract: none; each may be called only where the processor has
// what it was built for.
#pragma once

#include "text_scan.h"

std::size_t avx2_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                      stop_memo *memo);
std::size_t avx2_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                      stop_memo *memo);
std::size_t avx512_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo);
std::size_t avx512_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo);
