// string_io.h - DOS text over strings, for the tests, the fuzzers and the
// micro-benchmarks.
#pragma once

#include "config_copy.h"
#include "dos_text.h"
#include "line_rules.h"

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

inline std::vector<owned_line> read_lines(std::string_view file, std::size_t chunk,
                                          std::size_t block)
{
    dos_reader in(string_source(file, chunk), block);
    std::vector<owned_line> lines;
    text_line line;
    while (read_line(in, line) == read_status::line)
        lines.push_back({std::string(line.text), line.ended});
    return lines;
}

inline std::string write_lines(const std::vector<owned_line> &lines, std::size_t block)
{
    std::string file;
    dos_writer out(string_sink(file), block);
    for (const owned_line &l : lines)
        write_line(out, {l.text, l.ended});
    flush_text(out);
    return file;
}

// The copy done the plain way, a whole line at a time through the line
// reader: what the copy's scanner must give, byte for byte.
inline copy_status reference_copy(std::string_view file, std::string_view key,
                                  std::string_view value, std::string &out, copy_counts &counts)
{
    dos_reader in(string_source(file));
    dos_writer writer(string_sink(out));
    const config_key *rule = find_key(key);
    text_line line;
    std::string edited;
    while (read_line(in, line) == read_status::line) {
        if (rule != nullptr && selects(line.text, key)) {
            edited.assign(line.text);
            if (apply_key_rule(*rule, edited, value) == line_outcome::abandon_run)
                return copy_status::abandoned;
            ++counts.selected;
            counts.changed += edited != line.text;
            line.text = edited;
        }
        write_line(writer, line);
    }
    counts.ctrl_z = in.ctrl_z;
    flush_text(writer);
    return copy_status::copied;
}
