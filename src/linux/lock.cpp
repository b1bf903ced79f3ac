// The locks between runs, on Linux.
#include "lock.h"

#include "fd.h"
#include "lock_holder.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{

// One whose creator took it for a stale one; this many tries, then the
// name is being fought over and the run gives up.
constexpr int MAX_CREATES = 100;

double seconds_now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What a run at work changes: its config.$$$, from creation to rename.
struct work_sign {
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t modified = 0;
    bool operator==(const work_sign &) const = default;
};

work_sign sign_of(int dir)
{
    struct stat st {
    };
    if (::fstatat(dir, TEMP_NAME, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return {st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Calls attempt until it stops saying EWOULDBLOCK, for as long as the
// holder shows progress (lock.h).  Short naps at first: most holders are
// runs of a few milliseconds.  The holders of held_fd's flock are looked
// at a few times a second; held_fd -1: a lock whose holder is not seen.
template <typename Attempt> sys_error patiently(int dir, int held_fd, Attempt attempt)
{
    sys_error e = attempt();
    if (e.code != EWOULDBLOCK)
        return e;
    constexpr double LOOK_EVERY = 0.25;
    work_sign last = sign_of(dir);
    holder_look holders = held_fd < 0 ? holder_look{} : look_at_holders(held_fd);
    double now = seconds_now(), deadline = now + LOCK_PATIENCE_SECONDS,
           next_look = now + LOOK_EVERY;
    long nap_us = 200;
    for (;;) {
        ::usleep(static_cast<useconds_t>(nap_us));
        nap_us = nap_us < 20000 ? nap_us * 2 : 20000;
        if ((e = attempt()).code != EWOULDBLOCK)
            return e;
        now = seconds_now();
        bool progress = false;
        if (const work_sign sign = sign_of(dir); !(sign == last)) {
            last = sign;
            progress = true;
        }
        if (held_fd >= 0 && now >= next_look) {
            next_look = now + LOOK_EVERY;
            const holder_look look = look_at_holders(held_fd);
            progress = progress || look.work != holders.work || look.on_disk;
            holders = look;
        }
        if (progress)
            deadline = now + LOCK_PATIENCE_SECONDS;
        else if (now > deadline)
            return LOCKED;
    }
}

sys_error try_flock(int fd, lock_kind kind)
{
    while (::flock(fd, (kind == lock_kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        if (errno != EINTR)
            return {errno == EAGAIN ? EWOULDBLOCK : errno};
    return {};
}

sys_error try_ofd_lock(int fd)
{
    struct flock whole {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLK, &whole) != 0)
        if (errno != EINTR)
            return {errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno};
    return {};
}

// Whether dir's config.$$$ is still the file open as fd.
bool still_named(int dir, int fd)
{
    struct stat named {
    }, opened{};
    return ::fstatat(dir, TEMP_NAME, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &opened) == 0 && same_file(named, opened);
}

// A config.$$$ that is there already: removed once its lock is had (a
// run that held it has ended), or at once when it cannot be opened to be
// locked (a link planted there, a directory).
sys_error remove_stale(int dir)
{
    const int fd =
        ::openat(dir, TEMP_NAME, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EACCES)
            return {errno};
    } else {
        const unique_file stale(fd);
        if (sys_error e = patiently(dir, -1, [&] { return try_ofd_lock(fd); }))
            return e;
        if (!still_named(dir, fd))
            return {}; // another run removed it meanwhile
    }
    if (::unlinkat(dir, TEMP_NAME, 0) != 0 && errno != ENOENT)
        return {errno};
    return {};
}

} // namespace

bool refuses_lock(int e)
{
    return e == EBADF || e == EINVAL || e == ENOLCK || e == ENOTSUP || e == EOPNOTSUPP ||
           e == ENOSYS;
}

// One flock a run keeps runs of cfgset on one directory apart.
sys_error lock_directory(int dir, lock_kind kind)
{
    return patiently(dir, dir, [&] { return try_flock(dir, kind); });
}

sys_error take_lock(int fd, int dir, lock_kind kind, run_lock &lock)
{
    if (sys_error e = patiently(dir, fd, [&] { return try_flock(fd, kind); }))
        return e;
    // The lock lasts as long as any descriptor of the open file: one of its
    // own keeps it after the file is closed.
    lock = run_lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return lock ? sys_error{} : sys_error{errno};
}

// Between the create and the lock another run may take the new file for
// a stale one and remove it; the name then no longer leads to it, and the
// run makes another.
sys_error create_locked_temp(int dir, unique_file &temp, run_lock &temp_lock)
{
    for (int attempt = 0; attempt < MAX_CREATES; ++attempt) {
        if (sys_error e = remove_stale(dir))
            return e;
        const int fd = ::openat(dir, TEMP_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {errno};
        }
        unique_file made(fd);
        const sys_error locked = try_ofd_lock(fd);
        if (locked && locked.code != EWOULDBLOCK)
            return locked;
        if (!locked && still_named(dir, fd)) {
            temp_lock = run_lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
            if (!temp_lock) {
                const sys_error e{errno};
                (void)::unlinkat(dir, TEMP_NAME, 0); // held: nobody else's
                return e;
            }
            temp = std::move(made);
            return {};
        }
    }
    return LOCKED;
}

sys_error remove_unheld_temp(int dir)
{
    const unique_file stale(
        ::openat(dir, TEMP_NAME, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!stale)
        return errno == ENOENT ? sys_error{} : last_error();
    // Held: a run at work on another file of the directory.
    if (try_ofd_lock(fd_of(stale)) || !still_named(dir, fd_of(stale)))
        return {};
    return ::unlinkat(dir, TEMP_NAME, 0) == 0 || errno == ENOENT ? sys_error{} : last_error();
}
