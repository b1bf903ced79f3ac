// block_size.h - how much the DOS build reads and writes at a time.
//
// Code, data, stack and heap share one 64 KiB segment; the copy holds a
// read block and a write block, and the bytes before the first change are
// brought over through a third.  4 KiB is a cluster of most DOS disks and
// leaves the heap room for a selected line of several KiB (com.ld keeps
// the floor).
#pragma once

#include <cstddef>

inline constexpr std::size_t COPY_BLOCK_SIZE = 4096;
