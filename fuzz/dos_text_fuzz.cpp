// Fuzzes the DOS text writer, and the line reader the copy is held to,
// with arbitrary files.
//
// Input: one byte choosing the block sizes, then the file.  Reading what
// was written gives back the same lines, writing is idempotent on its own
// output, and a file already in DOS form comes out as it went in.
#include "check.h"
#include "dos_text.h"
#include "reference.h"
#include "string_io.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Every LF follows a CR and there is no Ctrl-Z: the form the writer makes.
bool in_dos_form(const std::string &file)
{
    if (file.find('\x1a') != std::string::npos)
        return false;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t block = 1 + (data[0] & 0x0f);
    const std::size_t chunk = 1 + (data[0] >> 4);
    const std::string file(reinterpret_cast<const char *>(data) + 1, size - 1);

    const std::vector<owned_line> lines = read_lines(file, chunk, block);
    const std::string written = write_lines(lines, block + 3);
    check(in_dos_form(written));
    check(read_lines(written, 4096, 64) == lines);
    check(write_lines(read_lines(written, 3, 7), 5) == written);
    if (in_dos_form(file))
        check(written == file);
    for (const owned_line &l : lines)
        check(l.text.find('\n') == std::string::npos && l.text.find('\x1a') == std::string::npos);
    return 0;
}
