// The configuration file found and opened on Linux: the walk (walk.h)
// to its directory, the directory's flock (lock.h), and the file opened
// O_NOFOLLOW in it and checked against what the walk saw.
#include "config_open.h"

#include "fd.h"
#include "lock.h"
#include "signals.h"
#include "walk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace
{

// Anything but a regular file could block or act on being opened.
sys_error check_usable(const file_status &st)
{
    if (!S_ISREG(st.st_mode))
        return S_ISLNK(st.st_mode) ? OPEN_AGAIN : NOT_REGULAR;
    return {};
}

// An append-only or immutable file may not be replaced, nor may anything
// be renamed over or unlinked in such a directory: the rename would fail
// with EPERM.  faccessat does not see the append-only flag; only the
// flags ioctl does, and FUSE and NFS answer it with ENOTTY, as does a
// directory held by its name alone (O_PATH): there nothing can be told.
bool replace_forbidden(const unique_file &f)
{
    int flags = 0;
    if (::ioctl(fd_of(f), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// In a sticky directory (/tmp, a shared 1777 folder) the file may be
// renamed over only by its owner, the directory's, or root: another
// caller may write it, and the rename would still fail with EPERM.
sys_error sticky_forbidden(const unique_file &dir, const file_status &st, bool &forbidden)
{
    file_status dir_st{};
    if (::fstat(fd_of(dir), &dir_st) != 0)
        return last_error();
    const uid_t me = ::geteuid();
    forbidden =
        (dir_st.st_mode & S_ISVTX) != 0 && me != 0 && me != st.st_uid && me != dir_st.st_uid;
    return {};
}

// Whether the run may write the file, asked without opening it for
// writing: such an open alone tells inotify's watchers it was written and
// copies it up into an overlay's upper layer.  A file with no write bit is
// read-only even to root, who could write it anyway; the system's own
// check adds the read-only mount, the immutable flag and the permissions.
sys_error write_access(const unique_file &dir, const std::string &base, const unique_file &file,
                       const file_status &st, sys_error &denied)
{
    denied = {};
    if ((st.st_mode & 0222) == 0) {
        denied = READ_ONLY;
        return {};
    }
    if (::faccessat(fd_of(dir), base.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) {
        bool sticky = false;
        if (sys_error e = sticky_forbidden(dir, st, sticky))
            return e;
        if (replace_forbidden(file) || replace_forbidden(dir) || sticky)
            denied = sys_error{EPERM};
        return {};
    }
    if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)
        denied = last_error();
    else
        return errno == ENOENT ? OPEN_AGAIN : last_error();
    return {};
}

sys_error open_file(const unique_file &dir, const walk_end &end, unique_file &file,
                    file_status &opened, sys_error &write_denied)
{
    file_status named{};
    // Under the lock: what the name leads to now, which the open must find.
    if (::fstatat(fd_of(dir), end.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return last_error();
    if (S_ISLNK(named.st_mode) && end.readable)
        return LINK_AT_END;
    if (sys_error e = check_usable(named))
        return e;
    if (sys_error e = check_link_owners(end.link_owners, named.st_uid))
        return e;
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open must not wait for a writer.  O_NOFOLLOW: nor may a link.
    file = open_at(dir, end.base.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (!file)
        return errno == ELOOP ? OPEN_AGAIN : last_error();
    if (::fstat(fd_of(file), &opened) != 0) // the file opened is the one named
        return last_error();
    if (!same_file(named, opened))
        return OPEN_AGAIN;
    if (sys_error e = check_usable(opened))
        return e;
    return write_access(dir, end.base, file, opened, write_denied);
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
    // Another spelling of the name may still lead there (a short name, a folded case).
    if (::fstatat(fd_of(dir), TEMP_NAME, &temp, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? sys_error{} : last_error();
    if (::fstat(fd_of(file), &st) != 0)
        return last_error();
    return same_file(temp, st) ? NAMES_TEMP : sys_error{};
}

// The file's own lock, when the directory takes none: a run that held it
// first may have put a new file in the old one's place meanwhile.
sys_error lock_file(const unique_file &dir, const walk_end &end, const unique_file &file,
                    lock_kind kind, run_lock &lock, file_status &opened)
{
    if (sys_error e = take_lock(fd_of(file), fd_of(dir), kind, lock))
        return e;
    file_status named{};
    if (::fstatat(fd_of(dir), end.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(fd_of(file), &opened) != 0)
        return last_error();
    return same_file(named, opened) ? sys_error{} : OPEN_AGAIN;
}

sys_error open_once(const std::string &name, file_use use, config_file &config, bool &by_components)
{
    const lock_kind kind = use == file_use::reading ? lock_kind::shared : lock_kind::exclusive;
    walk_end end;
    if (sys_error e = walk(name, end, by_components))
        return e;
    // A directory the caller may search and write but not read (0300) can
    // be neither locked nor synced; the walk's own handle of it still
    // serves for everything else.
    unique_file dir =
        end.readable ? std::move(end.parent) : open_at(end.parent, ".", O_RDONLY | O_DIRECTORY);
    const bool by_name = !dir && errno == EACCES;
    if (by_name)
        dir = std::move(end.parent);
    if (!dir)
        return last_error();
    const sys_error refused = lock_directory(fd_of(dir), kind);
    if (refused && !refuses_lock(refused.code))
        return refused;
    const bool directory_locked = !refused;
    unique_file file;
    file_status opened{};
    sys_error write_denied;
    if (sys_error e = open_file(dir, end, file, opened, write_denied)) {
        by_components = by_components || e.code == LINK_AT_END.code;
        return e.code == LINK_AT_END.code ? OPEN_AGAIN : e;
    }
    run_lock lock;
    if (!directory_locked)
        if (sys_error e = lock_file(dir, end, file, kind, lock, opened))
            return e;
    if (sys_error e = check_not_temp(dir, end, file))
        return e;
    config.file = std::move(file);
    config.place.directory = std::move(dir);
    config.place.temp_apart = !directory_locked;
    config.place.directory_by_name = by_name;
    // Whether every writer goes through this kernel: the lock, the inode
    // numbers and the time step are to be trusted (fd.h).
    struct statfs fs {
    };
    config.place.lock_reaches_all = ::fstatfs(fd_of(config.file), &fs) == 0 &&
                                    local_file_system(static_cast<unsigned long>(fs.f_type));
    config.lock = std::move(lock);
    config.base = end.base;
    config.write_denied = write_denied;
    config.place.opened = opened;
    // A writer waited for had the file open after that look.
    config.place.opened_known =
        !(use == file_use::update && !write_denied && config.place.lease.take(config.file));
    return {};
}

} // namespace

sys_error open_config(const std::string &name, file_use use, config_file &config)
{
    bool by_components = false; // the file itself a link: it is followed
    return until_settled([&] { return open_once(name, use, config, by_components); });
}

sys_error stamp_as_opened(const config_file &config, file_stamp &stamp)
{
    if (!config.place.opened_known)
        return stamp_of(config.file, stamp);
    stamp = stamp_from(config.place.opened);
    return {};
}

sys_error check_still_named(const config_file &config, file_stamp &now)
{
    if (lease_broken())
        return CHANGED_FILE;
    file_status named{}, opened{};
    // A rename over the file or its removal breaks no read lease.
    if (::fstatat(fd_of(config.place.directory), config.base.c_str(), &named,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? CHANGED_FILE : last_error();
    if (::fstat(fd_of(config.file), &opened) != 0) // its stamp too: a chmod breaks none either
        return last_error();
    now = stamp_from(opened);
    return same_file(named, opened) ? sys_error{} : CHANGED_FILE;
}

std::string directory_name(const config_file &config)
{
    unique_file proc_fd = unique_file(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name;
    if (!proc_fd)
        return name;
    unique_file link = open_at(proc_fd, std::to_string(fd_of(config.place.directory)).c_str(),
                               O_PATH | O_NOFOLLOW);
    if (!link || read_link(link, name) || name.empty() || name[0] != '/')
        return {};
    return name;
}
