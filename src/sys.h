// sys.h - the plain services of the operating system, one header per
// concern.  The other platform files build on them: config_open.h (the
// file found and opened), temp_file.h (config.$$$'s primitives, whose
// life replace.h orders), metadata.h (what the copy keeps of the original).
//
// Calling sequence: as each header says.
//   sys_error.h    errors as values, their words, the "nothing to do" policy
//   file_io.h      handles, the stamp, reading, writing and syncing
//   process.h      the arguments and the standard streams
//   file_names.h   DIR and the names built in it
//
// Error contract: sys_error.h's, for all of them.
#pragma once

#include "file_io.h"
#include "file_names.h"
#include "process.h"
#include "sys_error.h"
