// The copy's owner, group, extended attributes and mode, on Linux.
#include "metadata.h"

#include "fd.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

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

sys_error copy_xattr(int from, int to, const std::string &name, bool &in_original)
{
    const ssize_t len = ::fgetxattr(from, name.c_str(), nullptr, 0);
    in_original = len < 0;
    if (len < 0)
        return last_error();
    std::string value(static_cast<std::size_t>(len), '\0');
    in_original = ::fgetxattr(from, name.c_str(), value.data(), value.size()) != len;
    if (in_original)
        return last_error();
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && !cannot_keep(errno))
        return last_error();
    return {};
}

// The copy gets the old file's attributes, and loses what it inherited
// that the old file lacks: above all the access ACL that a directory's
// default ACL gives every new file.
sys_error copy_xattrs(int from, int to, bool &in_original)
{
    std::vector<std::string> old_names, new_names;
    in_original = true;
    if (sys_error e = list_xattrs(from, old_names))
        return e;
    for (const std::string &name : old_names)
        if (sys_error e = copy_xattr(from, to, name, in_original))
            return e;
    in_original = false;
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
// The owner or the members of the group that was lost now count as
// "others", so the others get no more than that class had.
mode_t mode_for(const file_status &old, const file_status &copy)
{
    mode_t mode = old.st_mode & 07777;
    const mode_t owner_as_other = (mode & S_IRWXU) >> 6;
    const mode_t group_as_other = (mode & S_IRWXG) >> 3;
    if (copy.st_uid != old.st_uid)
        mode &= ~(S_ISUID | (S_IRWXO & ~owner_as_other));
    if (copy.st_gid != old.st_gid)
        mode &= ~(S_ISGID | S_IRWXG | (S_IRWXO & ~group_as_other));
    return mode;
}

// EINVAL: an owner that this user namespace cannot map.
bool owner_cannot_be_kept(int e)
{
    return no_unix_metadata(e) || e == EINVAL;
}

sys_error copy_owner(int to, const file_status &old, bool &both_kept)
{
    // Only a privileged caller may give a file away; others can still
    // keep the group when they belong to it.
    both_kept = ::fchown(to, old.st_uid, old.st_gid) == 0;
    if (both_kept)
        return {};
    if (!owner_cannot_be_kept(errno))
        return last_error();
    if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0 && !owner_cannot_be_kept(errno))
        return last_error();
    return {};
}

} // namespace

// Kept: owner and group where the caller may set them, extended
// attributes (POSIX ACLs among them), permission bits.  Not kept, as by
// any replacement through rename: the inode number, other hard links to
// the old file (they go on naming the old content), the times (the new
// file is new), and inode flags such as append-only.
sys_error copy_metadata(const config_file &config, const unique_file &to, bool &in_original)
{
    const unique_file &from = config.file;
    file_status old = config.place.opened, copy{};
    in_original = true;
    if (!config.place.opened_known && ::fstat(fd_of(from), &old) != 0) // the owner and mode
        return last_error();
    in_original = false;
    // fchown clears set-user-ID and set-group-ID bits, so it goes first;
    // fchmod goes last, so that it sets an ACL's mask from the group bits.
    bool both_kept = false;
    if (sys_error e = copy_owner(fd_of(to), old, both_kept))
        return e;
    if (sys_error e = copy_xattrs(fd_of(from), fd_of(to), in_original))
        return e;
    // Both kept: the copy's owner and group are the old file's, and only
    // where one was not must the copy be asked which it has.
    copy.st_uid = old.st_uid;
    copy.st_gid = old.st_gid;
    if (!both_kept && ::fstat(fd_of(to), &copy) != 0)
        return last_error();
    if (::fchmod(fd_of(to), mode_for(old, copy)) != 0 && !no_unix_metadata(errno))
        return last_error();
    return {};
}
