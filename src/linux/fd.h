// fd.h - the small helpers the Linux platform files share.
#pragma once

#include "platform_common.h"
#include "sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using file_status = struct stat;

inline sys_error last_error()
{
    return {errno};
}

inline int fd_of(const unique_file &f)
{
    return static_cast<int>(f.get());
}

inline unique_file open_at(const unique_file &dir, const char *name, int flags, mode_t mode = 0)
{
    return unique_file(::openat(fd_of(dir), name, flags | O_CLOEXEC, mode));
}

// The file systems of this machine's own disks and memory, by their magic
// numbers of statfs(2).  They keep file times to the nanosecond, from the
// kernel's coarse clock; every program that writes them goes through this
// kernel, so its locks reach every writer, and their inode numbers name
// one file each.  On any other (FUSE, NFS, SMB, 9p) one of these may fail.
inline bool local_file_system(unsigned long type)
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

// The stamp (file_io.h) of what fstat told (sys.cpp).
file_stamp stamp_from(const file_status &st);

inline bool same_file(const file_status &a, const file_status &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
