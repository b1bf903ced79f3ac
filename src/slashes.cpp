// Separator conversion: paths typed at a DOS prompt use backslashes, and a
// doubled backslash (as a script that escapes it writes) still means one.
#include "cfgset.h"

std::string to_forward_slashes(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            out += path[i];
            continue;
        }
        out += '/';
        if (i + 1 < path.size() && path[i + 1] == '\\')
            ++i;
    }
    return out;
}
