// The copy of an editing run: config.$$$ is created only at the first byte
// that differs, and the bytes before it come over from config.dat then.
#include "edit_state.h"

#include "config_open.h"
#include "metadata.h"
#include "sys.h"
#include "temp_file.h"

#include <algorithm>
#include <memory>

namespace
{

// A large copy is started on its way to the disk every so often, so that
// the final sync does not wait for all of it at once.
constexpr std::uint64_t WRITEBACK_WINDOW = 8 << 20;
constexpr std::uint64_t HASH_START = 14695981039346656037ull;

// FNV-1a: cheap, and the same whatever pieces the bytes come in.
std::uint64_t hash_bytes(std::uint64_t hash, const char *bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return hash;
}

// A small file's blocks are its own size, which the heap has room for:
// a block of COPY_BLOCK_SIZE each for the read and the write costs two
// calls each (mmap and munmap) in every run.
std::size_t block_for(std::uint64_t size)
{
    constexpr std::uint64_t PAGE = 4096;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(COPY_BLOCK_SIZE, (size / PAGE + 1) * PAGE));
}

// What has gone to config.$$$ is started on its way to the disk a window
// at a time.
void written(edit_state &run, std::uint64_t n)
{
    copy_result &res = run.result;
    res.written += n;
    if (res.written - res.written_back >= WRITEBACK_WINDOW) {
        start_writeback(run.temp.file(), res.written_back, res.written - res.written_back);
        res.written_back = res.written;
    }
}

// The bytes before the first difference, which the scan has read once
// already: copied inside the system where it can, so that they are not
// read through the tool a second time, else through a buffer.  A window
// at a time, so that their writeback starts as the copy's own does.
bool copy_prefix(edit_state &run, std::uint64_t same)
{
    copy_result &res = run.result;
    std::unique_ptr<char[]> buf;
    for (std::uint64_t at = 0; at < same;) {
        const std::uint64_t left = same - at;
        std::size_t n = 0;
        sys_error e = CANNOT_COPY_RANGE;
        if (!buf) {
            const auto want = static_cast<std::size_t>(std::min(WRITEBACK_WINDOW, left));
            e = copy_range(run.config.file, at, run.temp.file(), want, n);
            if (e.code == CANNOT_COPY_RANGE.code)
                buf.reset(new char[COPY_BLOCK_SIZE]);
        }
        if (buf) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(COPY_BLOCK_SIZE, left));
            if ((res.err = read_at(run.config.file, at, buf.get(), want, n))) {
                res.err_name = &run.req.config_name;
                return false;
            }
            e = n > 0 ? write_all(run.temp.file(), {buf.get(), n}) : sys_error{};
        }
        if ((res.err = e))
            return false;
        if (n == 0) {
            res.err_name = &run.req.config_name;
            res.err = CHANGED_FILE;
            return false;
        }
        written(run, n);
        at += n;
    }
    return true;
}

// config.$$$ is made only now, when the copy first differs: the bytes
// before come over from config.dat as they are.
bool start_temp(edit_state &run, std::uint64_t same)
{
    copy_result &res = run.result;
    if (sys_error denied = run.config.write_denied) {
        res.skip = reason_of(unusable_kind(denied));
        res.skip_why = error_text(denied);
        res.skip_name = &run.req.config_name;
        return false;
    }
    if (run.req.with.dry_run) {
        if (sys_error e = may_create_temp(run.config); e && temp_not_creatable(e)) {
            res.skip = reason::no_temp;
            res.skip_why = "cannot be created: " + error_text(e);
            res.skip_name = &run.req.temp_name;
        }
        return !res.skip;
    }
    res.err_name = &run.req.temp_name;
    if (sys_error e = run.temp.begin()) {
        if (temp_not_creatable(e)) {
            res.skip = reason::no_temp;
            res.skip_why = "cannot be created: " + error_text(e);
            res.skip_name = &run.req.temp_name;
        }
        res.err = e;
        return false;
    }
    bool in_original = false;
    if ((res.err = copy_metadata(run.config, run.temp.file(), in_original))) {
        if (in_original)
            res.err_name = &run.req.config_name;
        return false;
    }
    return copy_prefix(run, same);
}

} // namespace

reason reason_of(unusable u)
{
    switch (u) {
    case unusable::not_regular:
        return reason::not_regular;
    case unusable::read_only:
        return reason::read_only;
    case unusable::not_permitted:
        return reason::not_permitted;
    case unusable::missing:
        break;
    }
    return reason::missing;
}

// config.dat through the line rules; config.$$$ only once it differs.
copy_status copy_file(edit_state &run)
{
    copy_result &res = run.result;
    res = copy_result{};
    res.hashing = run.coarse_times;
    res.hash = HASH_START;
    for (copy_pair &p : run.pairs)
        p.selected = p.quoted = p.changed = 0;
    bool short_read = false;
    const auto read = [&](char *buf, std::size_t size) {
        // A regular file reads short only at its end: one more read would
        // give 0.  Should it grow after, its stamp tells (check_unchanged).
        if (short_read)
            return 0L;
        end_run_if_signalled();
        std::size_t n = 0;
        res.err = read_at(run.config.file, res.bytes_read, buf, size, n);
        res.err_name = &run.req.config_name;
        if (res.hashing)
            res.hash = hash_bytes(res.hash, buf, n);
        res.bytes_read += n;
        short_read = n < size;
        return res.err ? -1L : static_cast<long>(n);
    };
    const auto write = [&](std::string_view bytes) {
        if (run.req.with.dry_run)
            return true;
        res.err_name = &run.req.temp_name;
        if ((res.err = write_all(run.temp.file(), bytes)))
            return false;
        written(run, bytes.size());
        return true;
    };
    const copy_target to{write, [&](std::uint64_t same) { return start_temp(run, same); }};
    const copy_status s = copy_config(read, to, run.pairs, res.counts, block_for(run.before.size));
    res.read_to_end = s == copy_status::copied && !res.counts.ctrl_z;
    return s;
}

sys_error read_again(const config_file &config, const copy_result &result)
{
    std::unique_ptr<char[]> buf(new char[COPY_BLOCK_SIZE]);
    std::uint64_t hash = HASH_START, at = 0;
    while (at < result.bytes_read) {
        std::size_t n = 0;
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(COPY_BLOCK_SIZE, result.bytes_read - at));
        if (sys_error err = read_at(config.file, at, buf.get(), want, n))
            return err;
        if (n == 0)
            return CHANGED_FILE;
        hash = hash_bytes(hash, buf.get(), n);
        at += n;
    }
    return hash == result.hash ? sys_error{} : CHANGED_FILE;
}

sys_error check_unchanged(const config_file &config, const file_stamp &before,
                          const copy_result &result)
{
    file_stamp after;
    if (sys_error err = check_still_named(config, after))
        return err;
    if (after != before || (result.read_to_end && result.bytes_read != before.size))
        return CHANGED_FILE;
    return result.hashing ? read_again(config, result) : sys_error{};
}
