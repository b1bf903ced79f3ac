// error_codes.h - the Linux codes of the "nothing to do" policy, which
// nothing_to_do.cpp applies (sys_error.h).
//
// Calling sequence: none; two lists.  Error contract: none.
#pragma once

#include "sys_error.h"

#include <cerrno>

// config.dat cannot be used, and the run has nothing to do.
inline constexpr unusable_code UNUSABLE_CODES[] = {
    {ENOENT, unusable::missing},
    {ENOTDIR, unusable::missing},
    {ELOOP, unusable::missing},
    {EACCES, unusable::not_permitted},
    {EPERM, unusable::not_permitted},
    {ETXTBSY, unusable::not_permitted},
    {EROFS, unusable::read_only},
    // A name longer than the file system allows: no such file can exist.
    {ENAMETOOLONG, unusable::missing},
};

// config.$$$ cannot be made: the directory does not allow it, or a
// directory holds the name.
inline constexpr int TEMP_REFUSED_CODES[] = {EACCES, EPERM, EROFS, EISDIR};
