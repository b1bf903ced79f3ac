// The unified diff, paired line by line.  Hunks are formed as diff forms
// them: three lines of context, and two changes fewer than seven unchanged
// lines apart share one hunk.
#include "unified_diff.h"

#include <algorithm>
#include <utility>

namespace
{

constexpr std::size_t CONTEXT = 3;
// As many unchanged lines as end a hunk: its context and the next one's
// would otherwise touch or overlap.
constexpr std::size_t HUNK_GAP = 2 * CONTEXT + 1;

void add_line(std::string &out, char mark, std::string_view line)
{
    out += mark;
    out += line;
    // Only the last line of a text can lack its LF.
    if (line.empty() || line.back() != '\n')
        out += "\n\\ No newline at end of file\n";
}

// "-3,2": the first line and the count; the count left out when it is 1;
// an empty range names the line before it.
std::string range(std::uint64_t start, std::uint64_t count)
{
    if (count == 0)
        return std::to_string(start - 1) + ",0";
    if (count == 1)
        return std::to_string(start);
    return std::to_string(start) + "," + std::to_string(count);
}

bool put(diff_writer &d, std::string_view bytes)
{
    if (!d.failed && !d.sink(bytes))
        d.failed = true;
    return !d.failed;
}

void end_change_run(diff_writer &d)
{
    d.body += d.removed;
    d.body += d.added;
    d.removed.clear();
    d.added.clear();
}

// Writes the hunk with the context that follows it; the unchanged lines
// after that may lead the next one.
void close_hunk(diff_writer &d)
{
    end_change_run(d);
    const std::size_t trailing = std::min(CONTEXT, d.after.size());
    for (std::size_t i = 0; i < trailing; ++i)
        add_line(d.body, ' ', d.after[i]);
    d.old_count += trailing;
    d.new_count += trailing;
    // The labels go with the first hunk's head.
    std::string head = std::exchange(d.labels, {});
    head.append("@@ -").append(range(d.old_start, d.old_count));
    head.append(" +").append(range(d.new_start, d.new_count)).append(" @@\n");
    if (put(d, head))
        put(d, d.body);
    d.body.clear();
    d.in_hunk = false;
    for (std::size_t i = trailing; i < d.after.size(); ++i)
        d.before.push_back(std::move(d.after[i]));
    d.after.clear();
    while (d.before.size() > CONTEXT)
        d.before.pop_front();
}

// Outside a hunk only the last three unchanged lines can lead the next
// one; the oldest string is reused for the newest, so that most of a large
// file goes through without an allocation.
void unchanged(diff_writer &d, std::string_view line)
{
    ++d.old_seen;
    ++d.new_seen;
    if (d.in_hunk) {
        end_change_run(d);
        d.after.emplace_back(line);
        if (d.after.size() == HUNK_GAP)
            close_hunk(d);
        return;
    }
    if (d.before.size() < CONTEXT) {
        d.before.emplace_back(line);
        return;
    }
    std::string oldest = std::move(d.before.front());
    d.before.pop_front();
    d.before.push_back(std::move(oldest.assign(line)));
}

// Opens a hunk with the context before it, or takes the unchanged lines
// since the last change into the one under way.
void take_context(diff_writer &d)
{
    if (!d.in_hunk) {
        d.in_hunk = true;
        d.old_start = d.old_seen - d.before.size() + 1;
        d.new_start = d.new_seen - d.before.size() + 1;
        d.old_count = d.new_count = 0;
        d.after.assign(std::make_move_iterator(d.before.begin()),
                       std::make_move_iterator(d.before.end()));
        d.before.clear();
    }
    for (const std::string &line : d.after)
        add_line(d.body, ' ', line);
    d.old_count += d.after.size();
    d.new_count += d.after.size();
    d.after.clear();
}

void changed(diff_writer &d, std::string_view old_line, std::string_view new_line)
{
    take_context(d);
    add_line(d.removed, '-', old_line);
    add_line(d.added, '+', new_line);
    ++d.old_seen;
    ++d.new_seen;
    ++d.old_count;
    ++d.new_count;
}

// A line of the tail: the new text has none beside it.
void removed(diff_writer &d, std::string_view old_line)
{
    take_context(d);
    add_line(d.removed, '-', old_line);
    ++d.old_seen;
    ++d.old_count;
}

void pair(diff_writer &d, std::string_view old_line, std::string_view new_line)
{
    if (old_line == new_line)
        unchanged(d, old_line);
    else
        changed(d, old_line, new_line);
}

void end_old_line(diff_writer &d)
{
    if (d.pair_waits)
        pair(d, d.old_line, d.new_line);
    else
        removed(d, d.old_line);
    d.pair_waits = false;
    d.old_line.clear();
    d.new_line.clear();
}

} // namespace

diff_writer::diff_writer(byte_sink snk, std::string_view old_label, std::string_view new_label)
    : sink(std::move(snk))
{
    labels.append("--- ").append(old_label).append("\n");
    labels.append("+++ ").append(new_label).append("\n");
}

bool diff_line(diff_writer &d, std::string_view old_line, std::string_view new_line)
{
    if (d.failed)
        return false;
    if (d.pair_waits)
        end_old_line(d);
    if (old_line.empty() || old_line.back() != '\n') {
        d.old_line.assign(old_line);
        d.new_line.assign(new_line);
        d.pair_waits = true;
    } else {
        pair(d, old_line, new_line);
    }
    return !d.failed;
}

bool diff_tail(diff_writer &d, std::string_view bytes)
{
    if (d.failed)
        return false;
    for (std::size_t lf; (lf = bytes.find('\n')) != std::string_view::npos;) {
        d.old_line.append(bytes.substr(0, lf + 1));
        end_old_line(d);
        bytes.remove_prefix(lf + 1);
    }
    d.old_line.append(bytes);
    return !d.failed;
}

bool finish_diff(diff_writer &d)
{
    // A last line without its LF ends here.
    if (d.pair_waits || !d.old_line.empty())
        end_old_line(d);
    if (d.in_hunk)
        close_hunk(d);
    return !d.failed;
}
