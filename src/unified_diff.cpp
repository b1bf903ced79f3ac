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

void unchanged(diff_writer &d, std::string line)
{
    ++d.old_seen;
    ++d.new_seen;
    if (!d.in_hunk) {
        d.before.push_back(std::move(line));
        if (d.before.size() > CONTEXT)
            d.before.pop_front();
        return;
    }
    end_change_run(d);
    d.after.push_back(std::move(line));
    if (d.after.size() == HUNK_GAP)
        close_hunk(d);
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

// A changed line: the old one, the new one, or both (nullptr: none).
void changed(diff_writer &d, const std::string *old_line, const std::string *new_line)
{
    take_context(d);
    if (old_line) {
        add_line(d.removed, '-', *old_line);
        ++d.old_seen;
        ++d.old_count;
    }
    if (new_line) {
        add_line(d.added, '+', *new_line);
        ++d.new_seen;
        ++d.new_count;
    }
}

void pair_lines(diff_writer &d)
{
    while (!d.old_lines.empty() && !d.new_lines.empty()) {
        std::string old_line = std::move(d.old_lines.front());
        std::string new_line = std::move(d.new_lines.front());
        d.old_lines.pop_front();
        d.new_lines.pop_front();
        if (old_line == new_line)
            unchanged(d, std::move(old_line));
        else
            changed(d, &old_line, &new_line);
    }
}

// Splits bytes of one text into its lines, part holding a line not yet
// ended.
void take_lines(std::string &part, std::deque<std::string> &lines, std::string_view bytes)
{
    for (std::size_t lf; (lf = bytes.find('\n')) != std::string_view::npos;) {
        part.append(bytes.substr(0, lf + 1));
        lines.push_back(std::move(part));
        part.clear();
        bytes.remove_prefix(lf + 1);
    }
    part.append(bytes);
}

// Whole unchanged lines outside a hunk: only the last three can lead the
// next hunk, so the others are counted and not kept.  Most of a large
// file goes through here.
void skip_unchanged(diff_writer &d, std::string_view lines)
{
    std::size_t n = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    std::size_t keep_from = 0;
    if (n > CONTEXT) {
        keep_from = lines.size() - 1;
        for (std::size_t i = 0; i < CONTEXT; ++i)
            keep_from = lines.rfind('\n', keep_from - 1);
        ++keep_from;
        d.old_seen += n - CONTEXT;
        d.new_seen += n - CONTEXT;
    }
    for (lines.remove_prefix(keep_from); !lines.empty();) {
        const std::size_t lf = lines.find('\n');
        unchanged(d, std::string(lines.substr(0, lf + 1)));
        lines.remove_prefix(lf + 1);
    }
}

} // namespace

diff_writer::diff_writer(byte_sink snk, std::string_view old_label, std::string_view new_label)
    : sink(std::move(snk))
{
    labels.append("--- ").append(old_label).append("\n");
    labels.append("+++ ").append(new_label).append("\n");
}

bool diff_old(diff_writer &d, std::string_view bytes)
{
    take_lines(d.old_part, d.old_lines, bytes);
    pair_lines(d);
    return !d.failed;
}

bool diff_new(diff_writer &d, std::string_view bytes)
{
    take_lines(d.new_part, d.new_lines, bytes);
    pair_lines(d);
    return !d.failed;
}

bool diff_same(diff_writer &d, std::string_view bytes)
{
    if (!d.old_lines.empty() || !d.new_lines.empty() || d.old_part != d.new_part)
        return diff_old(d, bytes) && diff_new(d, bytes);
    // Both texts are at the same point of a line: their lines end together.
    for (std::size_t lf; !d.failed && (lf = bytes.find('\n')) != std::string_view::npos;) {
        if (!d.in_hunk && d.old_part.empty()) {
            const std::size_t end = bytes.rfind('\n') + 1;
            skip_unchanged(d, bytes.substr(0, end));
            bytes.remove_prefix(end);
            break;
        }
        std::string line = std::move(d.old_part);
        line.append(bytes.substr(0, lf + 1));
        d.old_part.clear();
        d.new_part.clear();
        bytes.remove_prefix(lf + 1);
        unchanged(d, std::move(line));
    }
    d.old_part.append(bytes);
    d.new_part.append(bytes);
    return !d.failed;
}

bool finish_diff(diff_writer &d)
{
    // A last line without its LF ends here.
    if (!d.old_part.empty())
        d.old_lines.push_back(std::move(d.old_part));
    if (!d.new_part.empty())
        d.new_lines.push_back(std::move(d.new_part));
    d.old_part.clear();
    d.new_part.clear();
    pair_lines(d);
    for (const std::string &line : d.old_lines)
        changed(d, &line, nullptr);
    for (const std::string &line : d.new_lines)
        changed(d, nullptr, &line);
    d.old_lines.clear();
    d.new_lines.clear();
    if (d.in_hunk)
        close_hunk(d);
    return !d.failed;
}
