// The platform layer on POSIX systems (Linux: O_PATH, extended attributes).
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

using file_status = struct stat;

constexpr const char TEMP_NAME[] = "config.$$$";
// As many links as the kernel follows in one name.
constexpr int MAX_LINKS = 40;
// A name that changes under the run this often is being switched on
// purpose; the run gives up rather than chase it.
constexpr int MAX_ATTEMPTS = 100;
// Inside this file only: the name changed between the walk and the open.
constexpr sys_error TRY_AGAIN{-100};

sys_error last_error()
{
    return {errno};
}

int fd_of(const unique_file &f)
{
    return static_cast<int>(f.get());
}

unique_file open_at(const unique_file &dir, const char *name, int flags, mode_t mode = 0)
{
    return unique_file(::openat(fd_of(dir), name, flags | O_CLOEXEC, mode));
}

bool same_file(const file_status &a, const file_status &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "\" is no separator here: the tool builds its name with it, so there it
// becomes "/".  What a link holds is a name of this system's own, and a
// "\" in it is an ordinary character.
std::vector<std::string> components(std::string_view name, bool map_backslash)
{
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || (map_backslash && c == '\\'))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

sys_error read_link(const unique_file &link, std::string &text)
{
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fd_of(link), "", buf.data(), buf.size());
        if (n < 0)
            return last_error();
        if (static_cast<std::size_t>(n) < buf.size()) {
            text.assign(buf, 0, static_cast<std::size_t>(n));
            return {};
        }
        buf.resize(buf.size() * 2);
    }
}

// Where a name leads: the directory that holds the file, and the file's
// own name in it.  Each step is taken from a descriptor of the directory
// before it, so nothing switched meanwhile can send the walk elsewhere.
struct walk_end {
    unique_file parent; // O_PATH
    std::string base;
    std::vector<uid_t> link_owners;
};

unique_file start_of(bool absolute)
{
    return unique_file(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Puts a link's text in front of what is left of the name.
sys_error follow(const unique_file &link, std::vector<std::string> &todo, unique_file &at)
{
    std::string text;
    if (sys_error e = read_link(link, text))
        return e;
    if (text.empty())
        return {ENOENT};
    std::vector<std::string> parts = components(text, false);
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
    if (text[0] == '/' && !(at = start_of(true)))
        return last_error();
    return {};
}

sys_error walk(const std::string &name, walk_end &end)
{
    std::vector<std::string> todo = components(name, true);
    std::reverse(todo.begin(), todo.end());
    unique_file at = start_of(!name.empty() && (name[0] == '/' || name[0] == '\\'));
    if (!at)
        return last_error();
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        const bool last = todo.empty();
        if (part.empty() || part == "." || part == "..") {
            if (last)
                return NOT_REGULAR;
            if (part == ".." && !(at = open_at(at, "..", O_PATH | O_DIRECTORY)))
                return last_error();
            continue;
        }
        unique_file next = open_at(at, part.c_str(), O_PATH | O_NOFOLLOW);
        file_status st{};
        if (!next || ::fstat(fd_of(next), &st) != 0)
            return last_error();
        if (S_ISLNK(st.st_mode)) {
            if (++links > MAX_LINKS)
                return {ELOOP};
            end.link_owners.push_back(st.st_uid);
            if (sys_error e = follow(next, todo, at))
                return e;
        } else if (last) {
            end.parent = std::move(at);
            end.base = part;
        } else if (!S_ISDIR(st.st_mode)) {
            return {ENOTDIR};
        } else {
            at = std::move(next);
        }
    }
    return {};
}

// The kernel's rule for links in sticky directories, made unconditional:
// a link that another user planted never decides which file root writes.
sys_error check_link_owners(const std::vector<uid_t> &owners, uid_t file_owner)
{
    for (uid_t owner : owners)
        if (owner != 0 && owner != ::geteuid() && owner != file_owner)
            return FOREIGN_LINK;
    return {};
}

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

// A file system that keeps no locks on directories (NFS among them) says
// so in one of these ways; the file's own lock then serialises the runs
// on it, though not other files' runs in the same directory.
bool refuses_directory_lock(int e)
{
    return e == EBADF || e == EINVAL || e == ENOLCK || e == ENOTSUP || e == EOPNOTSUPP ||
           e == ENOSYS;
}

sys_error lock_exclusive(int fd, run_lock &lock)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return last_error();
    // The lock lasts as long as any descriptor of the open file: one of its
    // own keeps it after the file is closed.
    lock = run_lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return lock ? sys_error{} : last_error();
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

// Renaming config.$$$ over the file would delete the file itself.
sys_error check_not_temp(const unique_file &dir, const unique_file &file)
{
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
    if (sys_error e = lock_exclusive(fd_of(file), lock))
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
    unique_file dir = open_at(end.parent, ".", O_RDONLY | O_DIRECTORY);
    if (!dir)
        return last_error();
    run_lock lock;
    if (sys_error e = lock_exclusive(fd_of(dir), lock); e && !refuses_directory_lock(e.code))
        return e;
    unique_file file;
    sys_error write_denied;
    if (sys_error e = open_file(dir, end, file, write_denied))
        return e;
    if (!lock)
        if (sys_error e = lock_file(dir, end, file, lock))
            return e;
    if (sys_error e = check_not_temp(dir, file))
        return e;
    config.file = std::move(file);
    config.directory = std::move(dir);
    config.lock = std::move(lock);
    config.base = end.base;
    config.write_denied = write_denied;
    return {};
}

// Names under these conditions need privileges the caller may not have,
// or a file system that has no such names; the copy goes on without them.
bool cannot_keep(int e)
{
    return e == ENOTSUP || e == EOPNOTSUPP || e == EPERM || e == EACCES || e == ENOSYS ||
           e == ENODATA;
}

sys_error list_xattrs(int fd, std::vector<std::string> &names)
{
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return size == 0 || errno == ENOTSUP ? sys_error{} : last_error();
    std::string buf(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, buf.data(), buf.size());
    if (size < 0)
        return last_error();
    buf.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < buf.size(); at += names.back().size() + 1)
        names.emplace_back(buf.c_str() + at);
    return {};
}

sys_error copy_xattr(int from, int to, const std::string &name)
{
    const ssize_t len = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (len < 0)
        return last_error();
    std::string value(static_cast<std::size_t>(len), '\0');
    if (::fgetxattr(from, name.c_str(), value.data(), value.size()) != len)
        return last_error();
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && !cannot_keep(errno))
        return last_error();
    return {};
}

// The copy gets the old file's attributes, and loses what it inherited
// that the old file lacks: above all the access ACL that a directory's
// default ACL gives every new file.
sys_error copy_xattrs(int from, int to)
{
    std::vector<std::string> old_names, new_names;
    if (sys_error e = list_xattrs(from, old_names))
        return e;
    for (const std::string &name : old_names)
        if (sys_error e = copy_xattr(from, to, name))
            return e;
    if (sys_error e = list_xattrs(to, new_names))
        return e;
    for (const std::string &name : new_names) {
        if (std::find(old_names.begin(), old_names.end(), name) != old_names.end())
            continue;
        // Left in place, it would make the copy looser than the original.
        if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            return last_error();
    }
    return {};
}

// Not kept by a file system without Unix owners and modes (FAT, for one):
// the copy keeps the 0600 it was created with, never looser than asked.
bool no_unix_metadata(int e)
{
    return e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP || e == EPERM;
}

// Set-user-ID, set-group-ID and the group's bits belong with the owner
// and group they were given for; on a file that could not keep those,
// they would give another user or group what the old file never gave.
mode_t mode_for(const file_status &old, const file_status &copy)
{
    mode_t mode = old.st_mode & 07777;
    if (copy.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (copy.st_gid != old.st_gid)
        mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    return mode;
}

// EINVAL: an owner that this user namespace cannot map.
bool owner_cannot_be_kept(int e)
{
    return no_unix_metadata(e) || e == EINVAL;
}

sys_error copy_owner(int to, const file_status &old)
{
    // Only a privileged caller may give a file away; others can still
    // keep the group when they belong to it.
    if (::fchown(to, old.st_uid, old.st_gid) == 0)
        return {};
    if (!owner_cannot_be_kept(errno))
        return last_error();
    if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0 && !owner_cannot_be_kept(errno))
        return last_error();
    return {};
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

// Kept: owner and group where the caller may set them, extended
// attributes (POSIX ACLs among them), permission bits.  Not kept, as by
// any replacement through rename: the inode number, other hard links to
// the old file (they go on naming the old content), the times (the new
// file is new), and inode flags such as append-only.
sys_error copy_metadata(const unique_file &from, const unique_file &to)
{
    file_status old{}, copy{};
    if (::fstat(fd_of(from), &old) != 0)
        return last_error();
    // fchown clears set-user-ID and set-group-ID bits, so it goes first;
    // fchmod goes last, so that it sets an ACL's mask from the group bits.
    if (sys_error e = copy_owner(fd_of(to), old))
        return e;
    if (sys_error e = copy_xattrs(fd_of(from), fd_of(to)))
        return e;
    if (::fstat(fd_of(to), &copy) != 0)
        return last_error();
    if (::fchmod(fd_of(to), mode_for(old, copy)) != 0 && !no_unix_metadata(errno))
        return last_error();
    return {};
}

sys_error stamp_of(const unique_file &file, file_stamp &stamp)
{
    file_status st{};
    if (::fstat(fd_of(file), &st) != 0)
        return last_error();
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return {};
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

sys_error sync_directory(const config_file &config)
{
    return ::fsync(fd_of(config.directory)) == 0 ? sys_error{} : last_error();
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
