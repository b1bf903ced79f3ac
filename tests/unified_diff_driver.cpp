// unified_diff_driver OLD NEW LABEL: the unified diff of two files as the
// writer makes it, on stdout.  The writer is fed in each of the ways of
// diff_feed.h; status 1 when a call of it failed or two ways disagree.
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
    for (feed_mode mode : FEED_MODES) {
        std::string out;
        diff_writer d(
            [&out](std::string_view bytes) {
                out.append(bytes);
                return true;
            },
            argv[3], argv[3]);
        bool ok = false;
        feed_diff(d, old_text, new_text, mode, ok);
        if (!ok)
            return 1;
        if (mode == FEED_MODES[0])
            first = out;
        else if (out != first)
            return 1;
    }
    return std::fwrite(first.data(), 1, first.size(), stdout) == first.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
