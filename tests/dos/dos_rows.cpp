// Writes the project's own table rows as calls of the tool, for the DOS
// build's test (dos_test.py), which runs each through cfgset.com and the
// Linux build alike: a line a row, "SET NAME KEY VALUE FILE" with tabs
// between and the last three in hex.
#include "line_rows.h"
#include "rewrite_rows.h"
#include "text_rows.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace
{

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
        out.append({digits[c >> 4], digits[c & 15]});
    return out;
}

void row(const char *set, const char *name, std::string_view key, std::string_view value,
         std::string_view file)
{
    std::printf("%s\t%s\t%s\t%s\t%s\n", set, name, hex(key).c_str(), hex(value).c_str(),
                hex(file).c_str());
}

} // namespace

int main()
{
    // A rule's line on its own, ended as DOS ends lines.
    for (const line_case &c : PATH_CASES)
        row("path", c.name, c.key, c.value, std::string(c.in) + "\r\n");
    for (const line_case &c : LIST_CASES)
        row("list", c.name, c.key, c.value, std::string(c.in) + "\r\n");
    // The text after a line the run changes, so that all of it is copied.
    for (const read_case &c : READ_CASES)
        row("text", c.name, "support", "V", "support \"a\"\r\n" + c.in);
    for (const rewrite_case &c : REWRITE_CASES)
        row("rewrite", c.name, c.key, c.value, c.in);
}
