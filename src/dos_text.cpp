// DOS text: POSIX has no text mode, so the tool keeps the conventions itself.
#include "dos_text.h"

#include <cstdint>
#include <cstring>
#include <utility>

dos_writer::dos_writer(byte_sink snk, std::size_t size)
    : sink(std::move(snk)), block(new char[size]), block_size(size)
{
}

bool flush_text(dos_writer &out)
{
    if (out.used == 0)
        return true;
    // Emptied before the sink runs, so a block that fails is not sent again by a later flush.
    const std::size_t n = std::exchange(out.used, 0);
    return out.sink({out.block.get(), n});
}

bool write_bytes(dos_writer &out, std::string_view bytes)
{
    // The subtraction cannot wrap, as used stays within block_size: with 65000 of 65536 used, 536
    // bytes still fit and 537 force a flush.
    if (bytes.size() > out.block_size - out.used || bytes.size() >= DOS_DIRECT_WRITE) {
        if (!flush_text(out))
            return false;
        // The gathered bytes have gone out by now, so writing past the block keeps the order.
        if (bytes.size() >= DOS_DIRECT_WRITE || bytes.size() > out.block_size)
            return out.sink(bytes);
    }
    std::memcpy(out.block.get() + out.used, bytes.data(), bytes.size());
    out.used += bytes.size();
    return true;
}

bool write_line(dos_writer &out, text_line line)
{
    return write_bytes(out, line.text) && (!line.ended || write_bytes(out, "\r\n"));
}
