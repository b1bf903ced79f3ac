// error_codes.h - the Windows codes of the "nothing to do" policy, which
// nothing_to_do.cpp applies (sys_error.h).
//
// Calling sequence: none; two lists.  Error contract: none.
#pragma once

#include "sys_error.h"

#include <windows.h>

// config.dat cannot be used, and the run has nothing to do.
inline constexpr unusable_code UNUSABLE_CODES[] = {
    {ERROR_FILE_NOT_FOUND, unusable::missing},  {ERROR_PATH_NOT_FOUND, unusable::missing},
    {ERROR_INVALID_NAME, unusable::missing},    {ERROR_CANT_RESOLVE_FILENAME, unusable::missing},
    {ERROR_DIRECTORY, unusable::not_regular},   {ERROR_ACCESS_DENIED, unusable::not_permitted},
    {ERROR_WRITE_PROTECT, unusable::read_only},
};

// config.$$$ cannot be made: the directory does not allow it.
inline constexpr int TEMP_REFUSED_CODES[] = {ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT};
