// The copy held to the line reader, its start function and edited_line.
#include "copy_property.h"

#include "find_value.h"
#include "reference.h"
#include "string_io.h"

#include <vector>

namespace
{

// An empty string means agreement throughout these helpers; callers go on to the next check only
// while the answer is empty.
std::string count_mismatch(const char *what, std::size_t got, std::size_t want)
{
    if (got == want)
        return {};
    return std::string(what) + " " + std::to_string(got) + ", not " + std::to_string(want);
}

// The stored lines, as far as the first Ctrl-Z, each given to edited_line.
std::string edited_lines(std::string_view file, std::span<const copy_pair> pairs)
{
    // The Ctrl-Z itself is left out too; without one, find gives npos and substr takes the whole
    // file.
    std::string_view text = file.substr(0, file.find('\x1a'));
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The LF stays with its line, since edited_line gets the line end as well: "a\r\nb" is cut
        // into "a\r\n" and "b", the last one having no LF to count.
        const std::size_t len = end == std::string_view::npos ? text.size() : end + 1;
        out += edited_line(text.substr(0, len), pairs);
        text.remove_prefix(len);
    }
    return out;
}

// The first line the key selects that holds a quoted field, read a line
// at a time.
bool reference_value(std::string_view file, std::string_view key, std::string &value)
{
    dos_reader in(string_source(file), whole_file_block(file));
    text_line line;
    // A selected line without a quoted field does not end the search: for support, the lines
    // support V and support "b" give b.
    while (read_line(in, line) == read_status::line)
        if (line.text.starts_with(key))
            if (const quoted_field q = first_quoted_field(line.text); q.found) {
                // Both quotes are left out: in support "ab" they are at 8 and 11, so two
                // characters are taken from 9.
                value.assign(line.text.substr(q.open + 1, q.close - q.open - 1));
                return true;
            }
    return false;
}

// find_value, as --get scans, against the line reader.
std::string value_mismatch(std::string_view file, std::string_view key, const copy_feed &feed)
{
    std::string want, got;
    const bool found = reference_value(file, key, want);
    const find_status s = find_value(string_source(file, feed.chunk), key, got, feed.block);
    // The status is compared before the text, as got has a meaning to check only when a value was
    // found.
    if (s != (found ? find_status::found : find_status::not_found))
        return std::string(key) + ": find_value " + (found ? "missed the value" : "found one");
    if (found && got != want)
        return std::string(key) + ": find_value gave " + got + ", not " + want;
    return {};
}

} // namespace

std::string copy_mismatch(std::string_view file, std::span<const copy_pair> settings,
                          const copy_feed &feed)
{
    // Each run counts into its own pairs, so that the two sets of counts can be compared and the
    // caller's settings stay as they were.
    std::vector<copy_pair> want_pairs(settings.begin(), settings.end());
    std::vector<copy_pair> pairs(settings.begin(), settings.end());
    for (std::vector<copy_pair> *v : {&want_pairs, &pairs})
        for (copy_pair &p : *v)
            p.selected = p.quoted = p.changed = 0;
    // A caller that repeats a key over the same file and block can turn this part off through
    // feed.values.
    for (const copy_pair &p : settings)
        if (std::string why = feed.values ? value_mismatch(file, p.key, feed) : ""; !why.empty())
            return why;
    std::string want;
    copy_counts want_counts;
    const copy_status want_status = reference_copy(file, want_pairs, want, want_counts);

    std::string got;
    std::uint64_t same = 0;
    int starts = 0;
    bool written_before_start = false;
    copy_target to{string_sink(got), {}};
    // Without feed.start the function stays empty, and the sink alone must then receive the
    // complete copy.
    if (feed.start)
        to.start = [&](std::uint64_t n) {
            same = n;
            // Once set, this stays set, so a later call of start cannot hide bytes that were
            // written ahead of an earlier one.
            written_before_start = written_before_start || !got.empty();
            ++starts;
            return true;
        };
    copy_counts counts;
    const copy_status status =
        copy_config(string_source(file, feed.chunk), to, pairs, counts, feed.block);

    if (status != want_status)
        return "status " + std::to_string(static_cast<int>(status)) + ", not " +
               std::to_string(static_cast<int>(want_status));
    // An abandoned copy may have left part of its output in the sink, so only the setting that
    // abandoned it is compared.
    if (status == copy_status::abandoned)
        return count_mismatch("abandoned by setting", counts.abandoned, want_counts.abandoned);
    if (status != copy_status::copied)
        return {};
    std::string why;
    for (std::size_t i = 0; i < pairs.size() && why.empty(); ++i) {
        why = count_mismatch("selected", pairs[i].selected, want_pairs[i].selected);
        if (why.empty())
            why = count_mismatch("quoted", pairs[i].quoted, want_pairs[i].quoted);
        if (why.empty())
            why = count_mismatch("changed", pairs[i].changed, want_pairs[i].changed);
        // The key goes in last to stand first: "support: selected 1, not 2".
        if (!why.empty())
            why.insert(0, ": ").insert(0, pairs[i].key);
    }
    if (why.empty())
        why = count_mismatch("selected in all", counts.selected, want_counts.selected);
    if (why.empty())
        why = count_mismatch("changed in all", counts.changed, want_counts.changed);
    if (!why.empty())
        return why;
    if (counts.ctrl_z != want_counts.ctrl_z)
        return counts.ctrl_z ? "a Ctrl-Z that is not there" : "the Ctrl-Z missed";
    if (counts.differs != want_counts.differs)
        return counts.differs ? "differs from a copy that is the file" : "the same, for a change";
    if (feed.start) {
        // One call is due when the copy differs from the file, none when it equals it. A line end
        // changed from LF to CR LF is already a difference.
        if (starts != (want != file ? 1 : 0))
            return "start called " + std::to_string(starts) + " times";
        if (written_before_start)
            return "bytes written before start";
        // Checked before the substr below, which would quietly cut a count that is too large down
        // to the file's size.
        if (same > file.size())
            return "start past the end of the file";
        // The copy is put together from the file's unchanged start and what the sink took. With V
        // for support, x\r\nsupport "a"\r\n first differs at byte 12; a smaller count passes too
        // if the sink got the bytes in between.
        if (starts == 1)
            got.insert(0, file.substr(0, same));
        else if (!got.empty())
            return "bytes written, and start never called";
        else
            got = file;
    }
    if (got != want)
        return "the copy is not the line reader's";
    // A third way to the same text, one line at a time. It is reached only for a completed copy,
    // as the other outcomes have returned above.
    if (edited_lines(file, pairs) != want)
        return "edited_line is not the copy";
    return {};
}
