// Lines as stored: split at each LF, up to the first Ctrl-Z.
#include "stored_lines.h"

#include <cstring>
#include <memory>
#include <string>

// Reads blocks until the source gives 0, passing whole lines straight from the block and joining
// in carry only those that a block's end cuts. After the first Ctrl-Z, later blocks go to tail
// unsplit.
walk_status walk_stored_lines(const byte_source &from, const line_taker &each_line,
                              const line_taker &tail, std::size_t block_size)
{
    std::unique_ptr<char[]> buf(new char[block_size]);
    std::string carry; // a line that runs over the end of a block
    bool in_tail = false;
    for (;;) {
        const long n = from(buf.get(), block_size);
        if (n < 0)
            return walk_status::read_failed;
        std::string_view data(buf.get(), static_cast<std::size_t>(n));
        if (n == 0)
            break;
        if (in_tail) {
            if (!tail(data))
                return walk_status::stopped;
            continue;
        }
        // With no Ctrl-Z, z is npos and text is the whole block.
        const std::size_t z = data.find('\x1a');
        std::string_view text = data.substr(0, z);
        for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;) {
            const std::string_view line = text.substr(0, lf + 1);
            bool more;
            if (carry.empty()) {
                more = each_line(line);
            } else {
                carry.append(line);
                more = each_line(carry);
                carry.clear();
            }
            if (!more)
                return walk_status::stopped;
            text.remove_prefix(lf + 1);
        }
        // In blocks of four, "ab LF c" then "d LF": "c" waits here, and the next block completes
        // "cd LF".
        carry.append(text);
        if (z != std::string_view::npos) {
            in_tail = true;
            // The Ctrl-Z ends an unfinished line, which goes out before tail's first piece.
            if (!carry.empty() && !each_line(carry))
                return walk_status::stopped;
            carry.clear();
            if (!tail(data.substr(z)))
                return walk_status::stopped;
        }
    }
    // Text that ended without an LF; after a Ctrl-Z carry is already empty.
    if (!carry.empty() && !each_line(carry))
        return walk_status::stopped;
    return walk_status::done;
}
