// diff_feed.h - two whole texts given to the diff writer in the ways a
// copy can give them, for the unit tests and the driver that diff and
// patch check.
#pragma once

#include "unified_diff.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

enum class feed_mode {
    lines, // each pair of lines: diff_same, or diff_old and diff_new
    runs,  // unchanged lines in one diff_same, a changed pair's common start too
    bytes, // as runs, every piece one byte at a time
    whole, // all of the old text, then all of the new
};
inline constexpr feed_mode FEED_MODES[] = {feed_mode::lines, feed_mode::runs, feed_mode::bytes,
                                           feed_mode::whole};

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

struct diff_feeder {
    diff_writer &d;
    feed_mode mode;
    bool ok = true;
    using piece_fn = bool (*)(diff_writer &, std::string_view);

    void give(piece_fn fn, std::string_view bytes)
    {
        if (mode != feed_mode::bytes) {
            ok = fn(d, bytes) && ok;
            return;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ok = fn(d, bytes.substr(i, 1)) && ok;
    }

    void pair(std::string_view old_line, std::string_view new_line)
    {
        if (old_line == new_line) {
            give(diff_same, old_line);
            return;
        }
        std::size_t common = 0;
        if (mode != feed_mode::lines)
            common = static_cast<std::size_t>(
                std::mismatch(old_line.begin(), old_line.end(), new_line.begin(), new_line.end())
                    .first -
                old_line.begin());
        give(diff_same, old_line.substr(0, common));
        give(diff_old, old_line.substr(common));
        give(diff_new, new_line.substr(common));
    }
};

// Pairs the texts line by line, as the copy does; ok is false when a call
// of the writer returned false.
inline void feed_diff(diff_writer &d, std::string_view old_text, std::string_view new_text,
                      feed_mode mode, bool &ok)
{
    diff_feeder f{d, mode};
    if (mode == feed_mode::whole) {
        f.give(diff_old, old_text);
        f.give(diff_new, new_text);
    } else {
        const auto olds = split_lines(old_text), news = split_lines(new_text);
        std::size_t i = 0;
        std::string run; // unchanged lines in a row, for runs and bytes
        for (; i < std::min(olds.size(), news.size()); ++i) {
            if (mode != feed_mode::lines && olds[i] == news[i]) {
                run.append(olds[i]);
                continue;
            }
            f.give(diff_same, run);
            run.clear();
            f.pair(olds[i], news[i]);
        }
        f.give(diff_same, run);
        for (std::size_t j = i; j < olds.size(); ++j)
            f.give(diff_old, olds[j]);
        for (std::size_t j = i; j < news.size(); ++j)
            f.give(diff_new, news[j]);
    }
    ok = finish_diff(d) && f.ok;
}
