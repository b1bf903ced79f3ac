// dos_text.h - DOS text files read and written as lines.
//
// Calling sequence:
//   dos_reader in(source);              source fills a buffer from the file
//   while (read_line(in, line) == read_status::line) ...
//   dos_writer out(sink);               sink takes bytes for the file
//   write_text(out, line) ... flush_text(out)
//
// The conventions: CR LF is read as LF; a CR not followed by LF is an
// ordinary character; the first Ctrl-Z ends the text and nothing after it
// is read.  A line keeps its LF; the last one may have none.  On writing,
// every LF becomes CR LF and nothing else changes; no Ctrl-Z is written.
//
// Error contract: a source gives the number of bytes it read, 0 at the
// end of the file, or -1 on a failure; a sink gives false on a failure.
// Either keeps the cause itself.  After read_status::failed, or a false
// from write_text or flush_text, the text is incomplete and the caller
// must not use what it has.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::size_t DOS_BLOCK_SIZE = 64 * 1024;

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
};

enum class read_status { line, end, failed };

// Reads the next whole line, however long, into line (reusing its store).
read_status read_line(dos_reader &in, std::string &line);

struct dos_writer {
    explicit dos_writer(byte_sink snk, std::size_t block_size = DOS_BLOCK_SIZE);
    byte_sink sink;
    std::string pending;
    std::size_t block_size;
};

bool write_text(dos_writer &out, std::string_view text);
bool flush_text(dos_writer &out);
