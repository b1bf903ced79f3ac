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

inline bool same_file(const file_status &a, const file_status &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
