// DOS text: POSIX has no text mode, so the tool keeps the conventions itself.
#include "dos_text.h"

#include <cstring>
#include <utility>

static constexpr char CTRL_Z = '\x1a';

dos_reader::dos_reader(byte_source src, std::size_t block_size)
    : source(std::move(src)), block(new char[block_size]), block_size(block_size)
{
}

// Ctrl-Z is looked for once per block: the text ends there, so the block
// is cut short and nothing more is read.
static bool refill(dos_reader &in)
{
    const long n = in.source(in.block.get(), in.block_size);
    if (n < 0)
        return false;
    in.pos = 0;
    in.end = static_cast<std::size_t>(n);
    if (n == 0)
        in.at_end = true;
    if (const void *z = std::memchr(in.block.get(), CTRL_Z, in.end)) {
        in.end = static_cast<std::size_t>(static_cast<const char *>(z) - in.block.get());
        in.at_end = true;
    }
    return true;
}

read_status read_line(dos_reader &in, std::string &line)
{
    line.clear();
    for (;;) {
        if (in.pos == in.end) {
            if (in.at_end)
                return line.empty() ? read_status::end : read_status::line;
            if (!refill(in))
                return read_status::failed;
            continue;
        }
        const char *start = in.block.get() + in.pos;
        const std::size_t avail = in.end - in.pos;
        const char *lf = static_cast<const char *>(std::memchr(start, '\n', avail));
        const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - start) + 1 : avail;
        line.append(start, take);
        in.pos += take;
        if (lf == nullptr)
            continue;
        // The CR may have come in the previous block; the line holds it.
        if (line.size() >= 2 && line[line.size() - 2] == '\r')
            line.erase(line.size() - 2, 1);
        return read_status::line;
    }
}

dos_writer::dos_writer(byte_sink snk, std::size_t size) : sink(std::move(snk)), block_size(size)
{
    pending.reserve(block_size + 2);
}

bool flush_text(dos_writer &out)
{
    if (out.pending.empty())
        return true;
    const bool ok = out.sink(out.pending);
    out.pending.clear();
    return ok;
}

// A run longer than a block goes to the sink directly rather than through
// a second copy of it.
static bool put(dos_writer &out, std::string_view bytes)
{
    if (out.pending.size() + bytes.size() > out.block_size) {
        if (!flush_text(out))
            return false;
        if (bytes.size() >= out.block_size)
            return out.sink(bytes);
    }
    out.pending.append(bytes);
    return true;
}

bool write_text(dos_writer &out, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos)
            return put(out, text);
        if (!put(out, text.substr(0, lf)) || !put(out, "\r\n"))
            return false;
        text.remove_prefix(lf + 1);
    }
    return true;
}
