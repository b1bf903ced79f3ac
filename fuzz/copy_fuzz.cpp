// Fuzzes the copy's scanner against the plain line reader.
//
// Input: one byte choosing the first setting's key and value, one the
// block size, one the size of the pieces the source hands out, one for
// the rest of the run (bits 0-1: how many more settings, at most two;
// bit 2: a start function; bit 3: the list key's setting removes), a byte
// for each further setting's key and value, then the file.  Whatever the
// file and wherever the boundaries fall (a CR at the end of a block and
// its LF at the start of the next, a Ctrl-Z, a key split across two), the
// copy keeps copy_property.h: what reference_copy gives, byte for byte,
// with the same counts, and what edited_line gives too.
#include "check.h"
#include "copy_property.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    // The first setting's four keys, the others' five: one of one first
    // letter with another, one of the table's without a rule's match, and
    // one outside the table.
    std::vector<std::string_view> keys = {"support", "cdestar", "cdlpath", "units12", "macpath"};
    const auto take = [&](std::uint8_t b, std::size_t among) {
        const std::string_view key = keys[b % among];
        keys.erase(keys.begin() + b % among);
        return copy_pair{key, b & 4 ? "V\\X" : "N", find_key(key)};
    };
    std::vector<copy_pair> settings = {take(data[0], 4)};
    // Small blocks put every boundary everywhere; those either side of
    // sixty-four bytes hold the scan's groups whole and cut them.
    copy_feed feed;
    feed.block = data[1] & 0x80 ? 60 + data[1] % 72 : 1 + data[1] % 40;
    feed.chunk = data[2] & 0x80 ? SIZE_MAX : 1 + data[2] % 9;
    feed.start = (data[3] & 4) != 0;
    const std::size_t more = std::min<std::size_t>(data[3] & 3, 2);
    if (size < 4 + more)
        return 0;
    for (std::size_t i = 0; i < more; ++i)
        settings.push_back(take(data[4 + i], keys.size()));
    for (copy_pair &p : settings)
        p.remove = (data[3] & 8) != 0 && p.key == "cdestar";
    const std::string_view file(reinterpret_cast<const char *>(data) + 4 + more, size - 4 - more);
    check(copy_mismatch(file, settings, feed).empty());
    return 0;
}
