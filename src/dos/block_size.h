// block_size.h - how much the copy of CONFIG.DAT reads and writes at a
// time in the DOS build: one setting of each platform, for the DOS text
// reader and writer, the copy and the prefix it brings over.
//
// Calling sequence: none; a constant.  Error contract: none.
#pragma once

#include <cstddef>

// Code, data, stack and heap share one 64 KiB segment, and the copy holds
// a read block and a write block, with a third for the bytes before the
// first change: 4 KiB, a cluster of most DOS disks, leaves the heap room
// for a selected line of several KiB (com.ld keeps the floor).
inline constexpr std::size_t COPY_BLOCK_SIZE = 4096;
