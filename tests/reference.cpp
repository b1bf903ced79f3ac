// The line reader and the line-at-a-time copy: the rule the block scan
// keeps.
#include "reference.h"

#include "string_io.h"

#include <cstring>
#include <utility>

// block_size must be above zero: a source asked for no bytes has none to give, and refill takes 0
// bytes for the end of the text.
dos_reader::dos_reader(byte_source src, std::size_t block_size)
    : source(std::move(src)), block(new char[block_size]), block_size(block_size)
{
}

// Ctrl-Z is looked for once per block: the text ends there, so the block
// is cut short and nothing more is read.
static bool refill(dos_reader &in)
{
    const long n = in.source(in.block.get(), in.block_size);
    // pos and end are left as they were, so no stale bytes of the block are handed out as text.
    if (n < 0)
        return false;
    in.pos = 0;
    in.end = static_cast<std::size_t>(n);
    if (n == 0)
        in.at_end = true;
    // Text before the Ctrl-Z is still read, since read_line uses up the block before it looks at
    // at_end. From "ab", Ctrl-Z, "cd" the end becomes 2.
    if (const void *z = std::memchr(in.block.get(), CTRL_Z, in.end)) {
        in.end = static_cast<std::size_t>(static_cast<const char *>(z) - in.block.get());
        in.at_end = true;
        in.ctrl_z = true;
    }
    return true;
}

// The CR of a CR LF may have come at the end of the block before; the
// carried text holds it then.
static text_line ended_line(std::string_view text)
{
    // One CR goes, not a run of them: "a", CR, CR, LF gives "a", CR.
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return {text, true};
}

// Gives the next line as a view into the block, or into carry when the line crosses blocks. The
// view holds until the next call, which clears carry and may refill the block.
read_status read_line(dos_reader &in, text_line &line)
{
    in.carry.clear();
    for (;;) {
        if (in.pos == in.end) {
            if (in.at_end) {
                if (in.carry.empty())
                    return read_status::end;
                // The last text had no LF. It skips ended_line, so a CR at its end stays part of
                // the text.
                line = {in.carry, false};
                return read_status::line;
            }
            if (!refill(in))
                return read_status::failed;
            continue;
        }
        const char *start = in.block.get() + in.pos;
        const std::size_t avail = in.end - in.pos;
        const char *lf = static_cast<const char *>(std::memchr(start, '\n', avail));
        if (lf == nullptr) {
            // With blocks "ab\r" and "\ncd" the first leaves "ab\r" here; the second has its LF at
            // once, adds nothing, and ended_line takes the CR off the joined text.
            in.carry.append(start, avail);
            in.pos = in.end;
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(lf - start);
        in.pos += len + 1;
        if (in.carry.empty()) {
            line = ended_line({start, len});
        } else {
            in.carry.append(start, len);
            line = ended_line(in.carry);
        }
        return read_status::line;
    }
}

std::string_view key_field(std::string_view line)
{
    return line.substr(0, KEY_FIELD_WIDTH);
}

bool selects(std::string_view line, std::string_view key)
{
    // The whole field must equal the key, case included, so a key longer than KEY_FIELD_WIDTH
    // selects nothing.
    return key_field(line) == key;
}

line_outcome edit_config_line(std::string &line, std::string_view key, std::string_view value)
{
    const config_key *rule = find_key(key);
    if (rule == nullptr || !selects(line, key))
        return line_outcome::write_line;
    return apply_key_rule(*rule, line, value);
}

std::vector<owned_line> read_lines(std::string_view file, std::size_t chunk, std::size_t block)
{
    dos_reader in(string_source(file, chunk), block);
    std::vector<owned_line> lines;
    text_line line;
    while (read_line(in, line) == read_status::line)
        lines.push_back({std::string(line.text), line.ended});
    return lines;
}

copy_status reference_copy(std::string_view file, std::span<copy_pair> pairs, std::string &out,
                           copy_counts &counts)
{
    dos_reader in(string_source(file), whole_file_block(file));
    dos_writer writer(string_sink(out), whole_file_block(file));
    text_line line;
    std::string edited;
    while (read_line(in, line) == read_status::line) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            copy_pair &p = pairs[i];
            // A pair whose key has no rule selects nothing. For the others the first match in
            // order takes the line, and the break below keeps later pairs off it.
            if (p.rule == nullptr || !selects(line.text, p.key))
                continue;
            edited.assign(line.text);
            if (p.remove)
                remove_list_value(edited, p.value);
            else if (apply_key_rule(*p.rule, edited, p.value) == line_outcome::abandon_run) {
                counts.abandoned = i;
                // Returns without a flush or totals: counts.abandoned names the pair, and out is
                // not a finished copy.
                return copy_status::abandoned;
            }
            ++p.selected;
            // Both counts need the old text, so they come before line.text is pointed at edited.
            p.quoted += first_quoted_field(line.text).found;
            p.changed += edited != line.text;
            line.text = edited;
            break;
        }
        write_line(writer, line);
    }
    for (const copy_pair &p : pairs) {
        counts.selected += p.selected;
        counts.changed += p.changed;
    }
    counts.ctrl_z = in.ctrl_z;
    flush_text(writer);
    // Needs the flush first, as the writer may still hold text. Comparing whole texts also catches
    // changed line ends, which no pair counts.
    counts.differs = out != file;
    return copy_status::copied;
}

copy_status reference_copy(std::string_view file, std::string_view key, std::string_view value,
                           std::string &out, copy_counts &counts)
{
    // An unknown key leaves the rule null, and the file is then copied without an edit.
    copy_pair pair{key, value, find_key(key)};
    return reference_copy(file, {&pair, 1}, out, counts);
}
