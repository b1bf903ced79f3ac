// dos_text.h - DOS text files scanned and written.
//
// Calling sequence:
//   for each block of the file, from = 0:
//     at = next_stop(block, from, before, first)   where the copy must look
//   dos_writer out(sink);               sink takes bytes for the file
//   write_line(out, line) or write_bytes(out, bytes) ... flush_text(out)
//
// The conventions: CR LF is read as LF; a CR not followed by LF is an
// ordinary character; the first Ctrl-Z ends the text and nothing after it
// is read.  The last line may have no line end.  On writing, every LF
// becomes CR LF and nothing else changes; no Ctrl-Z is written.  The
// tests' line reader (tests/reference.h) states the reading a line at a
// time; the copy (config_copy.h) keeps to it a block at a time.
//
// Error contract: next_stop cannot fail.  A sink gives false on a failure
// and keeps the cause itself; after a false from write_bytes, write_line
// or flush_text, the text is incomplete and the caller must not use what
// it has.
#pragma once

#include "block_size.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Where the text ends, whatever follows.
inline constexpr char CTRL_Z = '\x1a';

// A source gives the number of bytes it read, 0 at the end of the file, or
// -1 on a failure.
using byte_source = std::function<long(char *buf, std::size_t size)>;
using byte_sink = std::function<bool(std::string_view bytes)>;

// One line: its text without the line end, and whether a line end (LF, or
// CR LF) followed it.
struct text_line {
    std::string_view text;
    bool ended = false;
};

// The copy reads a block at a time, looking only where the conventions or
// a key can change something.  next_stop gives the first place at or after
// from that is one of
//   - a LF with no CR before it, which is to become CR LF;
//   - a Ctrl-Z, where the text ends;
//   - the start of a line that begins with the key's first two bytes (a
//     key shorter than two bytes: none), or with its first byte as the
//     last byte of data, where the second is yet to come;
// or data.size() when there is none.  before is the byte before data[0]
// ('\n' at the start of the file): a CR LF or a line start may fall across
// the edge of a block.  data[at] tells the three apart.  Only data is read.
// (text_scan.cpp)
std::size_t next_stop(std::string_view data, std::size_t from, char before, std::string_view key);

// The same for several keys: a line start stops the scan where its first
// two bytes begin one of them.  A table of first bytes, each with the set
// of second bytes that follow it in a key: a few hundred bytes, which the
// DOS build's one segment has room for.
struct key_starts {
    static constexpr std::uint8_t ROWS = 8, ANY = 0xff;
    std::uint8_t slot[256] = {}; // 0: no key begins so; ANY: past ROWS first bytes, any second
    std::uint32_t second[ROWS][8] = {}; // a bit for each second byte, a row for each first
    std::uint8_t rows = 0;
    // Each row's first byte by its low and its high four bits, a bit for
    // the row in each: a byte is a row's first where both of its halves
    // have the row's bit (past ROWS first bytes, every byte is).  And
    // its second bytes by their low four bits: a byte may be one where
    // its low half has the bit.
    std::uint8_t low_rows[16] = {}, high_rows[16] = {}, second_rows[16] = {};
    void add(std::string_view key);
    bool may_start(char c) const { return slot[static_cast<unsigned char>(c)] != 0; }
    bool starts(char c, char d) const
    {
        const std::uint8_t row = slot[static_cast<unsigned char>(c)];
        const auto b = static_cast<unsigned char>(d);
        return row == ANY || (row != 0 && (second[row - 1][b / 32] >> (b % 32) & 1) != 0);
    }
};

// The set's stops are many, most of them lines of other keys: the last
// 64 bytes' stops are kept in memo, so that the scan from the next byte
// does not test them again.  A new memo for each block of data.
struct stop_memo {
    std::size_t window = 0; // where those 64 bytes start
    std::uint64_t mask = 0; // their stops, bit k for data[window + k]
};
std::size_t next_stop(std::string_view data, std::size_t from, char before, const key_starts &keys,
                      stop_memo &memo);

// Writes of at least this many bytes go to the sink as they are; smaller
// ones are gathered first, so that short lines cost no call each.
inline constexpr std::size_t DOS_DIRECT_WRITE = 16 * 1024;

// Each write to the file has a cost of its own in the kernel: with
// a selected line every few hundred bytes, writes of 256 KiB rather than
// 64 KiB take a fifth off a 200 MB run, for 192 KiB more memory.
struct dos_writer {
    explicit dos_writer(byte_sink snk, std::size_t block_size = COPY_BLOCK_SIZE);
    byte_sink sink;
    std::unique_ptr<char[]> block;
    std::size_t block_size;
    std::size_t used = 0;
};

// Bytes as they are.
bool write_bytes(dos_writer &out, std::string_view bytes);
// The line's text, then CR LF if it had a line end.
bool write_line(dos_writer &out, text_line line);
bool flush_text(dos_writer &out);
