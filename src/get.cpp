// --get: the value a key's line holds, as stored.
#include "get.h"

#include "config_open.h"
#include "find_value.h"
#include "message.h"
#include "sys.h"

namespace
{

constexpr int EXIT_IO_FAILED = 1;
constexpr int EXIT_NO_FILE = 3;
constexpr int EXIT_NO_LINE = 4;

} // namespace

// The first line the key selects that has its two double quotes: lines
// without them are passed over, as the rules pass them.
int get_value(const edit_request &req)
{
    config_file config;
    if (sys_error err = open_config(req.dir + "\\config.dat", file_use::reading, config)) {
        const bool absent =
            config_unavailable(err) && (unusable_kind(err) == unusable::missing ||
                                        unusable_kind(err) == unusable::not_regular);
        return report(req.config_name, error_text(err), absent ? EXIT_NO_FILE : EXIT_IO_FAILED);
    }
    const std::string_view key = req.pairs[0].key;
    std::uint64_t offset = 0;
    sys_error read_err;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        read_err = read_at(config.file, offset, buf, size, n);
        offset += n;
        return read_err ? -1L : static_cast<long>(n);
    };
    std::string value;
    const find_status found = find_value(read, key, value);
    if (found == find_status::read_failed)
        return report(req.config_name, error_text(read_err), EXIT_IO_FAILED);
    if (found == find_status::not_found)
        return report(req.config_name,
                      "no line begins with " + quoted(req.keys_shown[0]) + " and holds a value",
                      EXIT_NO_LINE);
    if (sys_error err = write_stdout(value + "\n"))
        return report("stdout", error_text(err), EXIT_IO_FAILED);
    return 0;
}
