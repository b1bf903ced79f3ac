// The platform layer on POSIX systems.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

using file_status = struct stat;

sys_error last_error()
{
    return {errno};
}

int fd_of(const unique_file &f)
{
    return static_cast<int>(f.get());
}

// "\" is no separator here: the names are built with it, so it becomes "/".
std::string native_name(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// A file with no write bit is read-only even to root, who could open it
// for writing anyway; anything but a regular file could block or act on
// being opened.
bool usable(const file_status &st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
}

bool same_file(const file_status &a, const file_status &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Names under these conditions need privileges the caller may not have,
// or a file system that has no such names; the copy goes on without them.
bool cannot_keep(int e)
{
    return e == ENOTSUP || e == EPERM || e == EACCES;
}

sys_error copy_xattrs(int from, int to)
{
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0)
        return size == 0 || errno == ENOTSUP ? sys_error{} : last_error();
    std::string names(static_cast<std::size_t>(size), '\0');
    size = flistxattr(from, names.data(), names.size());
    if (size < 0)
        return last_error();
    names.resize(static_cast<std::size_t>(size));
    std::string value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char *name = names.c_str() + at;
        const ssize_t len = fgetxattr(from, name, nullptr, 0);
        if (len < 0)
            return last_error();
        value.resize(static_cast<std::size_t>(len));
        if (fgetxattr(from, name, value.data(), value.size()) != len)
            return last_error();
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0 && !cannot_keep(errno))
            return last_error();
    }
    return {};
}

} // namespace

std::string error_text(sys_error err)
{
    return std::strerror(err.code);
}

void close_native(native_handle h)
{
    ::close(static_cast<int>(h));
}

// The lock is a flock on a descriptor of its own for the file: it lasts
// until the last descriptor of that open file is closed.
void release_lock_native(native_handle h)
{
    ::close(static_cast<int>(h));
}

open_status open_config(const std::string &name, config_file &config, sys_error &err)
{
    const std::string path = native_name(name);
    for (;;) {
        file_status named{};
        if (::stat(path.c_str(), &named) != 0 || !usable(named))
            return open_status::unavailable;
        // O_NONBLOCK: should a FIFO take the file's place after the stat,
        // the open must not wait for a writer.
        unique_file f(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!f)
            return open_status::unavailable;
        file_status opened{};
        if (::fstat(fd_of(f), &opened) != 0) {
            err = last_error();
            return open_status::failed;
        }
        if (!usable(opened))
            return open_status::unavailable;
        if (::flock(fd_of(f), LOCK_EX) != 0) {
            err = last_error();
            return open_status::failed;
        }
        // A run that held the lock before this one may have put a new file
        // in the old one's place: that new file is the one to update.
        file_status now{};
        if (::stat(path.c_str(), &now) != 0 || !same_file(now, opened))
            continue;
        run_lock lock(::fcntl(fd_of(f), F_DUPFD_CLOEXEC, 0));
        char *real = lock ? ::realpath(path.c_str(), nullptr) : nullptr;
        if (real == nullptr) {
            err = last_error();
            return open_status::failed;
        }
        config.target = real;
        std::free(real);
        config.file = std::move(f);
        config.lock = std::move(lock);
        return open_status::opened;
    }
}

bool create_temp(const std::string &path, unique_file &file)
{
    // Unlinking first, then O_EXCL and O_NOFOLLOW: a stale copy is never
    // reused and a link planted under this name never redirects the write.
    // The lock on the configuration file keeps other runs from using it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    file = unique_file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR));
    return static_cast<bool>(file);
}

// Kept: permission bits, owner and group where the caller may set them,
// extended attributes (POSIX ACLs among them).  Not kept, as by any
// replacement through rename: the inode number, other hard links to the
// old file (they go on naming the old content), the times (the new file
// is new), and inode flags such as append-only.
sys_error copy_metadata(const unique_file &from, const unique_file &to)
{
    file_status st{};
    if (::fstat(fd_of(from), &st) != 0)
        return last_error();
    // Only a privileged caller may give a file away; others can still
    // keep the group when they belong to it.
    if (::fchown(fd_of(to), st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd_of(to), static_cast<uid_t>(-1), st.st_gid);
    // After fchown, which clears set-user-ID and set-group-ID bits.
    if (::fchmod(fd_of(to), st.st_mode & 07777) != 0)
        return last_error();
    return copy_xattrs(fd_of(from), fd_of(to));
}

long read_some(const unique_file &file, char *buf, std::size_t size, sys_error &err)
{
    for (;;) {
        const ssize_t n = ::read(fd_of(file), buf, size);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR) {
            err = last_error();
            return -1;
        }
    }
}

bool write_all(const unique_file &file, std::string_view bytes, sys_error &err)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_of(file), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? last_error() : sys_error{EIO};
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

sys_error sync_file(const unique_file &file)
{
    return ::fsync(fd_of(file)) == 0 ? sys_error{} : last_error();
}

sys_error close_file(unique_file &file)
{
    return ::close(static_cast<int>(file.release())) == 0 ? sys_error{} : last_error();
}

sys_error replace_file(const std::string &from, const std::string &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? sys_error{} : last_error();
}

sys_error sync_directory(const std::string &path)
{
    const std::string_view part = directory_of(path);
    const std::string dir(part.empty() ? std::string_view(".") : part);
    unique_file d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d)
        return last_error();
    if (::fsync(fd_of(d)) != 0)
        return last_error();
    return close_file(d);
}

void remove_file(const std::string &path)
{
    (void)::unlink(path.c_str());
}
