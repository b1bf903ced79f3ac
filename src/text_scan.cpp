// The scan of DOS text for where the copy and --get must look: sixty-four
// bytes a test, a key's line told by its first two bytes, so that the
// lines of other keys of the same first letter go by without a stop.
// The steps and the choice among their builds are the processor's
// (text_scan.h).
#include "text_scan.h"

#include <bit>
#include <cstdint>

void key_starts::add(std::string_view key)
{
    if (key.size() < 2)
        return;
    const auto c = static_cast<unsigned char>(key[0]), d = static_cast<unsigned char>(key[1]);
    std::uint8_t &row = slot[c];
    const bool added = row == 0;
    if (added)
        row = rows < ROWS ? ++rows : ANY;
    const int bit = row == ANY ? 0xff : 1 << (row - 1);
    for (int h = 0; h < 16; ++h) {
        const auto put = [&](std::uint8_t &rows_of, bool here) {
            rows_of |= static_cast<std::uint8_t>(here || row == ANY ? bit : 0);
        };
        if (added) {
            put(low_rows[h], h == c % 16);
            put(high_rows[h], h == c / 16);
        }
        put(second_rows[h], h == d % 16);
    }
    if (row != ANY)
        second[row - 1][d / 32] |= std::uint32_t{1} << (d % 32);
}

std::size_t next_stop(std::string_view data, std::size_t from, char before, std::string_view key)
{
    one_key k;
    if (key.size() >= 2)
        k = {static_cast<unsigned char>(key[0]), key[1]};
    return widest_scan(data, from, before, k, nullptr);
}

std::size_t next_stop(std::string_view data, std::size_t from, char before, const key_starts &keys,
                      stop_memo &memo)
{
    if (memo.mask != 0 && from > memo.window && from < memo.window + 64) {
        if (const std::uint64_t rest = memo.mask & (~std::uint64_t{0} << (from - memo.window)))
            return memo.window + static_cast<std::size_t>(std::countr_zero(rest));
        from = memo.window + 64;
    }
    memo.mask = 0;
    return widest_scan(data, from, before, keys, &memo);
}
