// Fuzzes the copy's scanner against the plain line reader.
//
// Input: one byte choosing the key, one the block size and one the size of
// the pieces the source hands out, then the file.  Whatever the file and
// wherever the boundaries fall (a CR at the end of a block and its LF at
// the start of the next, a Ctrl-Z, a key split across two), the copy must
// give what reference_copy gives, byte for byte, with the same counts.
#include "check.h"
#include "config_copy.h"
#include "reference.h"
#include "string_io.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::string_view keys[] = {"support", "cdestar", "cdlpath", "units12"};
    const std::string_view key = keys[data[0] % 4];
    const std::string_view value = data[0] & 4 ? "V\\X" : "N";
    // Small blocks put every boundary everywhere; those either side of
    // sixty-four bytes hold the scan's groups whole and cut them.
    const std::size_t block = data[1] & 0x80 ? 60 + data[1] % 72 : 1 + data[1] % 40;
    const std::size_t chunk = data[2] & 0x80 ? SIZE_MAX : 1 + data[2] % 9;
    const std::string_view file(reinterpret_cast<const char *>(data) + 3, size - 3);

    std::string want, got;
    copy_counts want_counts, counts;
    const copy_status want_status = reference_copy(file, key, value, want, want_counts);
    const copy_status status =
        copy_config(string_source(file, chunk), string_sink(got), key, value, counts, block);
    check(status == want_status);
    if (status == copy_status::copied) {
        check(got == want);
        check(counts.selected == want_counts.selected && counts.changed == want_counts.changed);
        check(counts.ctrl_z == want_counts.ctrl_z);
    }
    return 0;
}
