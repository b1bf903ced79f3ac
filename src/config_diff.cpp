// The diff of config.dat and its copy, from config.dat read once more.
#include "config_diff.h"

#include "stored_lines.h"
#include "unified_diff.h"

#include <cstdint>
#include <string>

// Walks the stored lines of the file from offset 0 and gives the differ each line beside what
// edited_line makes of it, so the diff needs no stored copy. The callbacks only answer whether
// they succeeded; read_err and write_err keep the causes until the walk's status tells which one
// goes to err.
diff_status write_config_diff(const unique_file &file, std::span<const copy_pair> pairs,
                              std::string_view label, sys_error &err)
{
    std::uint64_t offset = 0;
    sys_error read_err, write_err;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        read_err = read_at(file, offset, buf, size, n);
        offset += n;
        return read_err ? -1L : static_cast<long>(n);
    };
    const auto out = [&](std::string_view bytes) { return !(write_err = write_stdout(bytes)); };
    diff_writer d(out, label, label);
    const auto each_line = [&](std::string_view line) {
        return diff_line(d, line, edited_line(line, pairs));
    };
    const auto tail = [&](std::string_view bytes) { return diff_tail(d, bytes); };
    const walk_status s = walk_stored_lines(read, each_line, tail);
    if (s == walk_status::read_failed) {
        err = read_err;
        return diff_status::read_failed;
    }
    // finish_diff runs only after a walk that was not stopped.
    if (s == walk_status::stopped || !finish_diff(d)) {
        err = write_err;
        return diff_status::write_failed;
    }
    return diff_status::written;
}
