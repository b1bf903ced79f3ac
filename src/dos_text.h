// dos_text.h - DOS text files read and written as lines.
//
// Calling sequence:
//   dos_reader in(source);              source fills a buffer from the file
//   text_line line;
//   while (read_line(in, line) == read_status::line) ...
//   dos_writer out(sink);               sink takes bytes for the file
//   write_line(out, line) or write_bytes(out, bytes) ... flush_text(out)
//
// The conventions: CR LF is read as LF; a CR not followed by LF is an
// ordinary character; the first Ctrl-Z ends the text and nothing after it
// is read.  The last line may have no line end.  On writing, every LF
// becomes CR LF and nothing else changes; no Ctrl-Z is written.
//
// A line is handed out as a view, most often straight into the reader's
// buffer, valid until the next read_line: most lines of a file are copied
// through unchanged, and this way cost no copy of their own.
//
// Error contract: a source gives the number of bytes it read, 0 at the
// end of the file, or -1 on a failure; a sink gives false on a failure.
// Either keeps the cause itself.  After read_status::failed, or a false
// from write_line or flush_text, the text is incomplete and the caller
// must not use what it has.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Larger blocks cost the kernel fewer, cheaper calls: 256 KiB takes a
// quarter off the system time of a 200 MB copy against 64 KiB, and the
// tool still fits in 2 MiB.
inline constexpr std::size_t DOS_BLOCK_SIZE = 256 * 1024;

using byte_source = std::function<long(char *buf, std::size_t size)>;
using byte_sink = std::function<bool(std::string_view bytes)>;

struct dos_reader {
    explicit dos_reader(byte_source src, std::size_t block_size = DOS_BLOCK_SIZE);
    byte_source source;
    std::unique_ptr<char[]> block; // left uninitialised: a small file touches one page
    std::size_t block_size;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false; // end of file or Ctrl-Z met: the block holds the rest
    bool ctrl_z = false; // the text ended at a Ctrl-Z, whatever follows it
    std::string carry;   // a line that runs over the end of a block
};

// One line as read: its text without the line end, and whether a line end
// (LF, or CR LF) followed it.
struct text_line {
    std::string_view text;
    bool ended = false;
};

enum class read_status { line, end, failed };

// Reads the next whole line, however long.
read_status read_line(dos_reader &in, text_line &line);

// The plain reading above is the rule; the copy reads faster, a block at
// a time, looking only where the rule can change something.  next_stop
// gives the first place at or after from where the copy must look: a LF
// with no CR before it, which is to become CR LF, or the start of a line
// whose first byte is first (-1: none), which a key may select.  before is
// the byte before data[0] ('\n' at the start of the file).  data.size()
// when there is none.
std::size_t next_stop(std::string_view data, std::size_t from, char before, int first);

// Writes of at least this many bytes go to the sink as they are; smaller
// ones are gathered first, so that short lines cost no call each.
inline constexpr std::size_t DOS_DIRECT_WRITE = 16 * 1024;

struct dos_writer {
    explicit dos_writer(byte_sink snk, std::size_t block_size = 64 * 1024);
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
