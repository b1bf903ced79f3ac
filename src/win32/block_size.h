// block_size.h - how much the copy of config.dat reads and writes at a
// time on Windows: one setting of each platform, for the DOS text reader
// and writer, the copy and the prefix it brings over.
//
// Calling sequence: none; a constant.  Error contract: none.
#pragma once

#include <cstddef>

// Larger blocks cost the kernel fewer, cheaper calls: 256 KiB takes a
// quarter off the system time of a 200 MB copy against 64 KiB, and the
// tool still fits in 2 MiB.
inline constexpr std::size_t COPY_BLOCK_SIZE = 256 * 1024;
