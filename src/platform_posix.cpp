// The platform layer on POSIX systems (Linux: O_PATH, statfs, syncfs); the
// walk, the locks and the metadata of the copy have files of their own.
#include "platform.h"

#include "line_rules.h"
#include "lock_posix.h"
#include "posix_fd.h"
#include "walk_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

// A name that changes under the run this often is being switched on
// purpose; the run gives up rather than chase it.
constexpr int MAX_ATTEMPTS = 100;
// Inside this file only: the name changed between the walk and the open.
constexpr sys_error TRY_AGAIN{-100};

// Anything but a regular file could block or act on being opened.
sys_error check_usable(const file_status &st)
{
    if (!S_ISREG(st.st_mode))
        return S_ISLNK(st.st_mode) ? TRY_AGAIN : NOT_REGULAR;
    return {};
}

// Whether the run may write the file, asked without opening it for
// writing: such an open alone tells inotify's watchers it was written and
// copies it up into an overlay's upper layer.  A file with no write bit is
// read-only even to root, who could write it anyway; the system's own
// check adds the read-only mount, the immutable flag and the permissions.
sys_error write_access(const unique_file &dir, const std::string &base, const file_status &st,
                       sys_error &denied)
{
    denied = {};
    if ((st.st_mode & 0222) == 0) {
        denied = READ_ONLY;
        return {};
    }
    if (::faccessat(fd_of(dir), base.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return {};
    if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)
        denied = last_error();
    else
        return errno == ENOENT ? TRY_AGAIN : last_error();
    return {};
}

sys_error open_file(const unique_file &dir, const walk_end &end, unique_file &file,
                    sys_error &write_denied)
{
    file_status named{};
    if (::fstatat(fd_of(dir), end.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return last_error();
    if (sys_error e = check_usable(named))
        return e;
    if (sys_error e = check_link_owners(end.link_owners, named.st_uid))
        return e;
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open must not wait for a writer.  O_NOFOLLOW: nor may a link.
    file = open_at(dir, end.base.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (!file)
        return errno == ELOOP ? TRY_AGAIN : last_error();
    file_status opened{};
    if (::fstat(fd_of(file), &opened) != 0)
        return last_error();
    if (!same_file(named, opened))
        return TRY_AGAIN;
    if (sys_error e = check_usable(opened))
        return e;
    return write_access(dir, end.base, opened, write_denied);
}

// On a file system that folds case (exFAT, FAT), CONFIG.$$$ is config.$$$;
// through FUSE the two names may even show different inode numbers.
bool folds_to_temp(std::string_view base)
{
    return std::equal(base.begin(), base.end(), std::begin(TEMP_NAME), std::end(TEMP_NAME) - 1,
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// Renaming config.$$$ over the file would delete the file itself.
sys_error check_not_temp(const unique_file &dir, const walk_end &end, const unique_file &file)
{
    if (folds_to_temp(end.base))
        return NAMES_TEMP;
    file_status temp{}, st{};
    if (::fstatat(fd_of(dir), TEMP_NAME, &temp, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? sys_error{} : last_error();
    if (::fstat(fd_of(file), &st) != 0)
        return last_error();
    return same_file(temp, st) ? NAMES_TEMP : sys_error{};
}

// The file's own lock, when the directory takes none: a run that held it
// first may have put a new file in the old one's place meanwhile.
sys_error lock_file(const unique_file &dir, const walk_end &end, const unique_file &file,
                    run_lock &lock)
{
    if (sys_error e = lock_exclusive(fd_of(file), fd_of(dir), lock))
        return e;
    file_status named{}, opened{};
    if (::fstatat(fd_of(dir), end.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(fd_of(file), &opened) != 0)
        return last_error();
    return same_file(named, opened) ? sys_error{} : TRY_AGAIN;
}

sys_error open_once(const std::string &name, config_file &config)
{
    walk_end end;
    if (sys_error e = walk(name, end))
        return e;
    // A directory the caller may search and write but not read (0300) can
    // be neither locked nor synced; the walk's own handle of it still
    // serves for everything else.
    unique_file dir = open_at(end.parent, ".", O_RDONLY | O_DIRECTORY);
    if (!dir && errno == EACCES)
        dir = std::move(end.parent);
    if (!dir)
        return last_error();
    run_lock lock;
    if (sys_error e = lock_exclusive(fd_of(dir), fd_of(dir), lock); e && !refuses_lock(e.code))
        return e;
    unique_file file;
    sys_error write_denied;
    if (sys_error e = open_file(dir, end, file, write_denied))
        return e;
    const bool directory_locked = static_cast<bool>(lock);
    if (!lock)
        if (sys_error e = lock_file(dir, end, file, lock))
            return e;
    if (sys_error e = check_not_temp(dir, end, file))
        return e;
    config.file = std::move(file);
    config.directory = std::move(dir);
    config.temp_apart = !directory_locked;
    config.lock = std::move(lock);
    config.base = end.base;
    config.write_denied = write_denied;
    return {};
}

std::int64_t nanoseconds(const timespec &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// File systems that keep file times to the nanosecond take them from the
// kernel's coarse clock, whose tick is then their step.  Magic numbers of
// statfs(2).
bool fine_grained(unsigned long type)
{
    switch (type) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x794C7630: // overlayfs, on one of these
    case 0x2FC12FC1: // zfs
        return true;
    default:
        return false;
    }
}

constexpr std::int64_t UNKNOWN_STEP = 2000000000; // FAT's two seconds

std::int64_t time_step(int fd)
{
    struct statfs fs {
    };
    timespec tick{};
    if (::fstatfs(fd, &fs) != 0 || !fine_grained(static_cast<unsigned long>(fs.f_type)) ||
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0)
        return UNKNOWN_STEP;
    return std::max<std::int64_t>(nanoseconds(tick), 1000000);
}

volatile std::sig_atomic_t cleanup_armed = 0;
int cleanup_dir = -1;

extern "C" void remove_temp_and_die(int sig)
{
    if (cleanup_armed)
        (void)::unlinkat(cleanup_dir, TEMP_NAME, 0);
    cleanup_armed = 0;
    // SA_RESETHAND has put back the default action; the signal stays
    // blocked until the handler returns, and then ends the process.
    (void)::raise(sig);
}

// Every signal whose default action ends the process.
const int FATAL_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                             SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
                             SIGSTKFLT,
#endif
#ifdef SIGPWR
                             SIGPWR,
#endif
};

void catch_fatal(int sig)
{
    struct sigaction act {
    }, old{};
    // A signal the caller has the tool ignore stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return;
    act.sa_handler = remove_temp_and_die;
    act.sa_flags = SA_RESETHAND;
    sigemptyset(&act.sa_mask);
    (void)::sigaction(sig, &act, nullptr);
}

void install_cleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : FATAL_SIGNALS)
        catch_fatal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_fatal(sig);
    // A write past RLIMIT_FSIZE then fails with EFBIG, and the run says so.
    (void)::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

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

sys_error open_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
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
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

bool config_unavailable(sys_error err)
{
    switch (err.code) {
    case NOT_REGULAR.code:
    case READ_ONLY.code:
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return true;
    default:
        return false;
    }
}

unusable unusable_kind(sys_error err)
{
    switch (err.code) {
    case NOT_REGULAR.code:
        return unusable::not_regular;
    case READ_ONLY.code:
    case EROFS:
        return unusable::read_only;
    case EACCES:
    case EPERM:
    case ETXTBSY:
        return unusable::not_permitted;
    default:
        return unusable::missing;
    }
}

bool temp_not_creatable(sys_error err)
{
    return err.code == EACCES || err.code == EPERM || err.code == EROFS || err.code == EISDIR;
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

sys_error open_config(const std::string &name, config_file &config)
{
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        const sys_error e = open_once(name, config);
        if (e.code != TRY_AGAIN.code)
            return e;
    }
    return CHANGED_NAME;
}

sys_error create_temp(const config_file &config, unique_file &temp)
{
    if (config.temp_apart)
        return create_locked_temp(fd_of(config.directory), temp, config.temp_lock);
    // Unlinking first, then O_EXCL and O_NOFOLLOW: a stale copy is never
    // reused and a link planted under this name never redirects the write.
    // The lock on the directory keeps other runs from using the name.
    if (::unlinkat(fd_of(config.directory), TEMP_NAME, 0) != 0 && errno != ENOENT)
        return last_error();
    temp = open_at(config.directory, TEMP_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                   S_IRUSR | S_IWUSR);
    return temp ? sys_error{} : last_error();
}

void arm_temp_cleanup(const config_file &config)
{
    install_cleanup();
    cleanup_dir = fd_of(config.directory);
    cleanup_armed = 1;
}

void disarm_temp_cleanup()
{
    cleanup_armed = 0;
}

sys_error stamp_of(const unique_file &file, file_stamp &stamp)
{
    file_status st{};
    if (::fstat(fd_of(file), &st) != 0)
        return last_error();
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = nanoseconds(st.st_mtim);
    stamp.changed = nanoseconds(st.st_ctim);
    stamp.links = static_cast<std::uint64_t>(st.st_nlink);
    return {};
}

bool stamp_may_hide_change(const unique_file &file, const file_stamp &stamp)
{
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return true;
    // Twice the step: a file time is the clock as it was at the last tick,
    // and a network file system's clock is not this one.
    return nanoseconds(now) - stamp.changed < 2 * time_step(fd_of(file));
}

sys_error check_still_named(const config_file &config)
{
    file_status named{}, opened{};
    if (::fstatat(fd_of(config.directory), config.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? CHANGED_FILE : last_error();
    if (::fstat(fd_of(config.file), &opened) != 0)
        return last_error();
    return same_file(named, opened) ? sys_error{} : CHANGED_FILE;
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

sys_error write_stdout(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? last_error() : sys_error{EIO};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

sys_error write_all(const unique_file &file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_of(file), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? last_error() : sys_error{EIO};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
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

sys_error replace_with_temp(const config_file &config)
{
    // With every signal held back, none can find the clean-up armed after
    // the rename: config.$$$ is then config.dat.
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    const int dir = fd_of(config.directory);
    const bool renamed = ::renameat(dir, TEMP_NAME, dir, config.base.c_str()) == 0;
    const sys_error e = renamed ? sys_error{} : last_error();
    if (renamed)
        cleanup_armed = 0;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return e;
}

// A directory held only by its name (one the caller may not read) has
// no sync of its own: the file system's sync, through the new file,
// makes the rename durable with everything else.
sys_error sync_directory(const config_file &config)
{
    const int dir = fd_of(config.directory);
    if ((::fcntl(dir, F_GETFL) & O_PATH) == 0)
        return ::fsync(dir) == 0 ? sys_error{} : last_error();
    const unique_file file = open_at(config.directory, config.base.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file)
        return last_error();
    return ::syncfs(fd_of(file)) == 0 ? sys_error{} : last_error();
}

std::string directory_name(const config_file &config)
{
    unique_file proc_fd = unique_file(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name;
    if (!proc_fd)
        return name;
    unique_file link = open_at(proc_fd, std::to_string(fd_of(config.directory)).c_str(),
                               O_PATH | O_NOFOLLOW);
    if (!link || read_link(link, name) || name.empty() || name[0] != '/')
        return {};
    return name;
}

sys_error may_create_temp(const config_file &config)
{
    const int dir = fd_of(config.directory);
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return last_error();
    file_status st{};
    if (::fstatat(dir, TEMP_NAME, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return sys_error{EISDIR};
    return {};
}

sys_error remove_temp(const config_file &config)
{
    if (::unlinkat(fd_of(config.directory), TEMP_NAME, 0) == 0 || errno == ENOENT)
        return {};
    return last_error();
}
