// The few C library functions the compiler and the standard headers call,
// for a program that links no C library.  Plain loops: the files are
// small, and every byte of code counts in one segment.
#include "dos.h"

#include <cstddef>
#include <cstdint>

extern "C" {

void *memcpy(void *to, const void *from, std::size_t n)
{
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    while (n-- > 0)
        *d++ = *s++;
    return to;
}

void *memmove(void *to, const void *from, std::size_t n)
{
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    if (d <= s)
        return memcpy(to, from, n);
    while (n-- > 0)
        d[n] = s[n];
    return to;
}

void *memset(void *to, int c, std::size_t n)
{
    auto *d = static_cast<unsigned char *>(to);
    while (n-- > 0)
        *d++ = static_cast<unsigned char>(c);
    return to;
}

int memcmp(const void *a, const void *b, std::size_t n)
{
    const auto *x = static_cast<const unsigned char *>(a);
    const auto *y = static_cast<const unsigned char *>(b);
    for (; n > 0; --n, ++x, ++y)
        if (*x != *y)
            return *x < *y ? -1 : 1;
    return 0;
}

void *memchr(const void *from, int c, std::size_t n)
{
    const auto *s = static_cast<const unsigned char *>(from);
    for (; n > 0; --n, ++s)
        if (*s == static_cast<unsigned char>(c))
            return const_cast<unsigned char *>(s);
    return nullptr;
}

std::size_t strlen(const char *s)
{
    std::size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

// A fault of the tool's own, where the standard headers would throw.
void abort()
{
    end_run("cfgset: internal error\r\n", 1);
}

// A 64-bit shift by a count the compiler cannot see, which the text scan
// builds its bit masks with; a 386 shifts 32 bits at a time.
// The name is the compiler's own, which it calls.
std::uint64_t __ashldi3(std::uint64_t a, int b) // NOLINT(bugprone-reserved-identifier)
{
    const auto lo = static_cast<std::uint32_t>(a);
    const auto hi = static_cast<std::uint32_t>(a >> 32);
    if (b == 0)
        return a;
    if (b >= 32)
        return static_cast<std::uint64_t>(lo << (b - 32)) << 32;
    return static_cast<std::uint64_t>((hi << b) | (lo >> (32 - b))) << 32 | (lo << b);
}
}
