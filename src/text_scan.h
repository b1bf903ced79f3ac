// text_scan.h - the pieces the scan's builds share: the plain test of one
// byte, the loop of sixty-four-byte steps, and each build's entry points.
// text_scan.cpp is the scan every toolchain builds (dos_text.h has its
// calling sequence); the steps are chosen by CMake for the processor and
// toolchain: src/x86_64/ (SSE2, and where the toolchain can, AVX2 and
// AVX-512 chosen at run time), or text_scan_plain.cpp elsewhere;
// text_scan_one.cpp stands for the choice where the narrow build is the
// only one.
//
// Calling sequence, in the scan's files and its tests alone:
//   scan_with(data, from, before, key, memo, step)   step: a stops_in_64
//   widest_scan(data, from, before, key, memo)        as next_stop, memo unread
//   if (has_build(b)) scan_by(b, data, from, before, key, memo)
//
// Error contract: none; nothing here can fail.  step(p, key) may read
// p[-1] and p[64]; scan_with calls it only where both are in data.
#pragma once

#include "dos_text.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

// One key's first two bytes (none, k0 = -1, for a key too short to
// select a line).
struct one_key {
    int k0 = -1;
    char k1 = 0;
    bool may_start(char c) const { return k0 >= 0 && c == static_cast<char>(k0); }
    bool starts(char c, char d) const { return may_start(c) && d == k1; }
};

// Whether p[k] is a stop, prev being the byte before it; p[k + 1] is read
// only when k + 1 < n, and at the end of the data a line start's first
// byte alone tells.
template <class Key>
bool is_stop(const char *p, std::size_t k, std::size_t n, char prev, const Key &key)
{
    const char c = p[k];
    if (c == '\n')
        return prev != '\r';
    if (c == CTRL_Z)
        return true;
    if (prev != '\n')
        return false;
    return k + 1 < n ? key.starts(c, p[k + 1]) : key.may_start(c);
}

// Sixty-four bytes a step: a run of CR LF lines none of which begins with
// a key's first two bytes goes by without a stop.  With a memo, the
// stops of the step that found one are kept for the next call.  Inlined
// into each build's own loop, so that step is too.
template <class Key, class Step>
__attribute__((always_inline)) inline std::size_t scan_with(std::string_view data, std::size_t from,
                                                            char before, const Key &key,
                                                            stop_memo *memo, Step step)
{
    const char *p = data.data();
    const std::size_t n = data.size();
    std::size_t i = from;
    // data[-1] is not the caller's to read: the first byte is tested alone.
    if (i == 0 && n > 0) {
        if (is_stop(p, 0, n, before, key))
            return 0;
        i = 1;
    }
    // Each step reads the byte after its sixty-four, too.
    for (; i + 65 <= n; i += 64)
        if (const std::uint64_t m = step(p + i, key); m != 0) {
            if (memo)
                *memo = {i, m};
            return i + static_cast<std::size_t>(std::countr_zero(m));
        }
    for (; i < n; ++i)
        if (is_stop(p, i, n, p[i - 1], key))
            return i;
    return n;
}

// The builds of the loop: narrow (SSE2 on x86-64, plain code elsewhere),
// and on x86-64 AVX2 and AVX-512 (its byte compares, BW) where the
// toolchain builds them and the processor has them, each built for it
// function by function.  widest_scan takes the widest the processor has;
// the tests hold each to is_stop, byte by byte.
enum class scan_build { narrow, avx2, avx512 };
inline constexpr scan_build SCAN_BUILDS[] = {scan_build::narrow, scan_build::avx2,
                                             scan_build::avx512};
bool has_build(scan_build b);
std::size_t scan_by(scan_build b, std::string_view data, std::size_t from, char before,
                    const one_key &key, stop_memo *memo);
std::size_t scan_by(scan_build b, std::string_view data, std::size_t from, char before,
                    const key_starts &key, stop_memo *memo);
std::size_t widest_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo);
std::size_t widest_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo);
std::size_t narrow_scan(std::string_view data, std::size_t from, char before, const one_key &key,
                        stop_memo *memo);
std::size_t narrow_scan(std::string_view data, std::size_t from, char before, const key_starts &key,
                        stop_memo *memo);
