// config.$$$ known by what it is: its inode, or its size and content read
// back through the name; and a copy another run made, watched until it is
// renamed away or plainly left behind.
#include "temp_check.h"

#include "fd.h"
#include "lock.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace
{

// Answers two questions about a name in a directory: does it still lead to a given open file, and
// has the file under it been left behind. holds_copy compares inodes or goes on to same_content,
// which reads both files block by block through read_some. The other two work on snapshots from
// look_at: a file's age is taken from the wall clock, how long it stood still from the monotonic
// one. Nothing is kept between calls.
constexpr std::size_t BLOCK = 256 * 1024;

// An interrupted read is tried again; n of 0 without an error means end of file.
sys_error read_some(int fd, off_t at, char *buf, std::size_t size, std::size_t &n)
{
    for (;;) {
        const ssize_t got = ::pread(fd, buf, size, at);
        if (got >= 0) {
            n = static_cast<std::size_t>(got);
            return {};
        }
        if (errno != EINTR)
            return last_error();
    }
}

// Every byte of named the same as own's, own being no longer than named.
sys_error same_content(int named, int own, off_t size)
{
    const std::unique_ptr<char[]> a(new char[BLOCK]), b(new char[BLOCK]);
    for (off_t at = 0; at < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(BLOCK, size - at));
        std::size_t got_a = 0, got_b = 0;
        if (sys_error e = read_some(own, at, a.get(), want, got_a))
            return e;
        if (sys_error e = read_some(named, at, b.get(), want, got_b))
            return e;
        // A read of 0 before size is reached means the file has shrunk; without this test at would
        // stop moving and the loop would not end.
        if (got_a == 0 || got_a != got_b || std::memcmp(a.get(), b.get(), got_a) != 0)
            return NOT_OUR_COPY;
        at += static_cast<off_t>(got_a);
    }
    return {};
}

std::int64_t nanoseconds(const timespec &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct look {
    bool there = false;
    file_status st{};
    bool operator==(const look &o) const
    {
        return there == o.there &&
               (!there || (same_file(st, o.st) && st.st_size == o.st.st_size &&
                           nanoseconds(st.st_mtim) == nanoseconds(o.st.st_mtim)));
    }
};

look look_at(int dir)
{
    look l;
    l.there = ::fstatat(dir, TEMP_NAME, &l.st, AT_SYMLINK_NOFOLLOW) == 0;
    return l;
}

bool old(const look &l)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A modification time in the future gives a negative age, so such a file is not old.
    return nanoseconds(now) - nanoseconds(l.st.st_mtim) >
           static_cast<std::int64_t>(LOCK_PATIENCE_SECONDS) * 1000000000;
}

double seconds_now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

sys_error holds_copy(int dir, const char *name, int own, const file_status &mine, copy_known how)
{
    file_status named{};
    if (how == copy_known::by_inode) {
        if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? NOT_OUR_COPY : last_error();
        return same_file(mine, named) ? sys_error{} : NOT_OUR_COPY;
    }
    // O_NONBLOCK keeps a FIFO under the name from hanging the open; O_NOFOLLOW makes a link fail
    // with ELOOP, which counts as another file.
    const unique_file f(
        ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!f)
        return errno == ENOENT || errno == ELOOP ? NOT_OUR_COPY : last_error();
    if (::fstat(fd_of(f), &named) != 0)
        return last_error();
    if (!S_ISREG(named.st_mode) || named.st_size != mine.st_size)
        return NOT_OUR_COPY;
    return same_content(fd_of(f), own, mine.st_size);
}

bool looks_abandoned(int dir)
{
    const look l = look_at(dir);
    return l.there && old(l);
}

sys_error wait_until_stale_or_gone(int dir)
{
    look last = look_at(dir);
    double since = seconds_now();
    while (last.there) {
        const double still = seconds_now() - since;
        // An old file must still be seen unchanged for more than 0.2 seconds; the second limit
        // ends the wait for a file whose time lies ahead of this clock.
        if ((old(last) && still > 0.2) || still > LOCK_PATIENCE_SECONDS) {
            if (::unlinkat(dir, TEMP_NAME, 0) != 0 && errno != ENOENT)
                return last_error();
            return {};
        }
        ::usleep(10000);
        // A changed look, a new inode included, restarts the count; a vanished file ends the loop.
        if (const look now = look_at(dir); !(now == last)) {
            last = now;
            since = seconds_now();
        }
    }
    return {};
}
