// diff_feed.h - two whole texts given to the diff writer as config_diff.cpp
// gives them, for the unit tests and the driver that diff and patch check.
#pragma once

#include "stored_lines.h"
#include "unified_diff.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Blocks of one byte cut every line and the tail into pieces; the large
// one gives each whole.
inline constexpr std::size_t FEED_BLOCKS[] = {1, 3, 64 * 1024};

inline std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;) {
        lines.push_back(text.substr(0, lf + 1));
        text.remove_prefix(lf + 1);
    }
    if (!text.empty())
        lines.push_back(text);
    return lines;
}

// The old text's stored lines, read in blocks of block_size, each beside
// the next line of the new text, then its tail.  False when a call of the
// writer returned false, or the new text has not one line per stored line.
inline bool feed_diff(diff_writer &d, std::string_view old_text, std::string_view new_text,
                      std::size_t block_size)
{
    std::size_t at = 0;
    const auto read = [&](char *buf, std::size_t size) {
        const std::size_t n = std::min(size, old_text.size() - at);
        std::memcpy(buf, old_text.data() + at, n);
        at += n;
        return static_cast<long>(n);
    };
    const std::vector<std::string_view> news = split_lines(new_text);
    std::size_t next = 0;
    bool lines_match = true;
    const auto each_line = [&](std::string_view line) {
        if (next == news.size())
            return lines_match = false;
        return diff_line(d, line, news[next++]);
    };
    const auto tail = [&](std::string_view bytes) { return diff_tail(d, bytes); };
    const walk_status s = walk_stored_lines(read, each_line, tail, block_size);
    return s == walk_status::done && next == news.size() && lines_match && finish_diff(d);
}
