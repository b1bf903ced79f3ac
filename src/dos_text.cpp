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
        in.ctrl_z = true;
    }
    return true;
}

// The CR of a CR LF may have come at the end of the block before; the
// carried text holds it then.
static text_line ended_line(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return {text, true};
}

read_status read_line(dos_reader &in, text_line &line)
{
    in.carry.clear();
    for (;;) {
        if (in.pos == in.end) {
            if (in.at_end) {
                if (in.carry.empty())
                    return read_status::end;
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

dos_writer::dos_writer(byte_sink snk, std::size_t size)
    : sink(std::move(snk)), block(new char[size]), block_size(size)
{
}

bool flush_text(dos_writer &out)
{
    if (out.used == 0)
        return true;
    const std::size_t n = std::exchange(out.used, 0);
    return out.sink({out.block.get(), n});
}

// A run longer than a block goes to the sink directly rather than through
// a second copy of it.
static bool put(dos_writer &out, std::string_view bytes)
{
    if (bytes.size() > out.block_size - out.used) {
        if (!flush_text(out))
            return false;
        if (bytes.size() >= out.block_size)
            return out.sink(bytes);
    }
    std::memcpy(out.block.get() + out.used, bytes.data(), bytes.size());
    out.used += bytes.size();
    return true;
}

bool write_line(dos_writer &out, text_line line)
{
    return put(out, line.text) && (!line.ended || put(out, "\r\n"));
}
