// metadata.h - what the copy keeps of the original.
//
// Calling sequence:
//   copy.begin()                                 (replace.h)
//   copy_metadata(config, temp, in_original)   before the content
//
// Error contract: as in sys.h, a sys_error; in_original says whether the
// call that failed was on the original (else on the copy), for the
// message to name that file.
#pragma once

#include "config_open.h"
#include "sys.h"

// Gives the copy the owner, group, extended attributes and permission
// bits of the original, config.file, as far as the caller and the file
// system allow; the copy is never looser than the original.  Its owner
// and mode as the open found them: a change since shows in its stamp.
sys_error copy_metadata(const config_file &config, const unique_file &to, bool &in_original);
