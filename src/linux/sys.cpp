// The plain services on Linux (sys.h): errno's words, the arguments as
// given, messages on stderr, pread/write, sync_file_range, fsync, and the
// stamp's time step from the open's statfs and the coarse clock.  The "nothing to do"
// codes are error_codes.h's.
#include "sys.h"

#include "config_open.h"
#include "fd.h"
#include "line_rules.h"
#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

std::string error_text(sys_error err)
{
    return err.code < 0 ? tool_error_text(err) : std::strerror(err.code);
}

std::string built_directory(std::string_view dir)
{
    return to_forward_slashes(dir);
}

std::string native_name(std::string_view built)
{
    std::string name(built);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

sys_error command_line(int argc, char **argv, std::vector<argument> &args)
{
    for (int i = 0; i < argc; ++i)
        args.push_back({argv[i], argv[i], true});
    return {};
}

// One poll, which waits for nothing, tells of all three: POLLNVAL marks
// a number that is not open.
sys_error open_standard_streams()
{
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(standard, 3, 0) < 0)
        return last_error();
    for (int fd = 0; fd <= 2; ++fd) {
        if ((standard[fd].revents & POLLNVAL) == 0)
            continue;
        // The lowest free number: this one.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0)
            return last_error();
        if (null != fd) {
            ::close(null);
            return {EBADF};
        }
    }
    return {};
}

void write_message(std::string_view line)
{
    ignore_broken_pipe();
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

void close_native(native_handle h)
{
    ::close(static_cast<int>(h));
}

// The lock is a flock on a descriptor of its own: it lasts until the last
// descriptor of that open directory (or file) is closed.
void release_lock_native(native_handle h)
{
    ::close(static_cast<int>(h));
}

namespace
{

std::int64_t nanoseconds(const timespec &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

file_stamp stamp_from(const file_status &st)
{
    return {static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim), static_cast<std::uint64_t>(st.st_nlink)};
}

sys_error stamp_of(const unique_file &file, file_stamp &stamp)
{
    file_status st{};
    if (::fstat(fd_of(file), &st) != 0)
        return last_error();
    stamp = stamp_from(st);
    return {};
}

namespace
{

constexpr std::int64_t UNKNOWN_STEP = 2000000000; // FAT's two seconds

// The file systems of this machine's own (lock_reaches_all, from the open's
// statfs) keep times from the coarse clock.
std::int64_t time_step(const config_file &config)
{
    timespec tick{};
    if (!config.place.lock_reaches_all || ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0)
        return UNKNOWN_STEP;
    return std::max<std::int64_t>(nanoseconds(tick), 1000000);
}

} // namespace

bool stamp_may_hide_change(const config_file &config, const file_stamp &stamp)
{
    if (config.place.lease.held && config.place.lock_reaches_all)
        return false;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return true;
    // Twice the step: a file time is the clock as it was at the last tick,
    // and a network file system's clock is not this one.
    return nanoseconds(now) - stamp.changed < 2 * time_step(config);
}

sys_error read_at(const unique_file &file, std::uint64_t offset, char *buf, std::size_t size,
                  std::size_t &n)
{
    for (;;) {
        const ssize_t got = ::pread(fd_of(file), buf, size, static_cast<off_t>(offset));
        if (got >= 0) {
            n = static_cast<std::size_t>(got);
            return {};
        }
        if (errno != EINTR)
            return last_error();
    }
}

namespace
{

sys_error write_fd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EFBIG)
            drop_file_size_signal();
        if (n <= 0)
            return n < 0 ? last_error() : sys_error{EIO};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace

sys_error write_stdout(std::string_view bytes)
{
    ignore_broken_pipe();
    let_held_signals_in();
    const sys_error e = write_fd(STDOUT_FILENO, bytes);
    hold_signals_again();
    return e;
}

sys_error write_all(const unique_file &file, std::string_view bytes)
{
    return write_fd(fd_of(file), bytes);
}

// Where the file system has no copy of its own, copy_file_range fails
// with one of these (EXDEV before Linux 5.3 and again across file system
// types from 5.19) before it has copied anything.
sys_error copy_range(const unique_file &from, std::uint64_t offset, const unique_file &to,
                     std::size_t size, std::size_t &n)
{
    for (;;) {
        auto at = static_cast<loff_t>(offset);
        const ssize_t got = ::copy_file_range(fd_of(from), &at, fd_of(to), nullptr, size, 0);
        if (got >= 0) {
            n = static_cast<std::size_t>(got);
            return {};
        }
        switch (errno) {
        case EINTR:
            continue;
        case EFBIG:
            drop_file_size_signal();
            return last_error();
        case EXDEV:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
        case ETXTBSY:
            return CANNOT_COPY_RANGE;
        default:
            return last_error();
        }
    }
}

void start_writeback(const unique_file &file, std::uint64_t offset, std::uint64_t length)
{
    (void)::sync_file_range(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

sys_error sync_file(const unique_file &file)
{
#ifdef CFGSET_POWERCUT_CONTROL
    // The power-cut test's control build, never shipped: without this sync
    // it must lose files, or the test is not cutting where it matters.
    (void)file;
    return {};
#else
    return ::fsync(fd_of(file)) == 0 ? sys_error{} : last_error();
#endif
}

sys_error close_file(unique_file &file)
{
    return ::close(static_cast<int>(file.release())) == 0 ? sys_error{} : last_error();
}
