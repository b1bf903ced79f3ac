// string_io.h - DOS text over strings, for the tests, the fuzzers and the
// micro-benchmarks; the line reader over strings is in reference.h.
#pragma once

#include "dos_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Hands out the bytes at most chunk at a time, so that a CR LF or a Ctrl-Z
// can fall across the edge of a block.  The bytes must outlive it.
inline byte_source string_source(std::string_view bytes, std::size_t chunk = SIZE_MAX)
{
    return [bytes, chunk, at = std::size_t(0)](char *buf, std::size_t size) mutable {
        const std::size_t n = std::min({chunk, size, bytes.size() - at});
        bytes.copy(buf, n, at);
        at += n;
        return static_cast<long>(n);
    };
}

// Keeps what is written in file.
inline byte_sink string_sink(std::string &file)
{
    return [&file](std::string_view bytes) {
        file.append(bytes);
        return true;
    };
}

// A line as read, kept beyond the next read.
struct owned_line {
    std::string text;
    bool ended;
    bool operator==(const owned_line &) const = default;
};

inline std::string write_lines(const std::vector<owned_line> &lines, std::size_t block)
{
    std::string file;
    dos_writer out(string_sink(file), block);
    for (const owned_line &l : lines)
        write_line(out, {l.text, l.ended});
    flush_text(out);
    return file;
}
