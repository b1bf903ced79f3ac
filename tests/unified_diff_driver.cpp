// unified_diff_driver OLD NEW LABEL: the unified diff of two files as the
// writer makes it, on stdout.  The old file is read in each of the block
// sizes of diff_feed.h; status 1 when a call of the writer failed or two
// block sizes disagree.
#include "diff_feed.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

std::string slurp(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const std::string old_text = slurp(argv[1]), new_text = slurp(argv[2]);
    std::string first;
    for (std::size_t block : FEED_BLOCKS) {
        std::string out;
        diff_writer d(
            [&out](std::string_view bytes) {
                out.append(bytes);
                return true;
            },
            argv[3], argv[3]);
        if (!feed_diff(d, old_text, new_text, block))
            return 1;
        if (block == FEED_BLOCKS[0])
            first = out;
        else if (out != first)
            return 1;
    }
    return std::fwrite(first.data(), 1, first.size(), stdout) == first.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
