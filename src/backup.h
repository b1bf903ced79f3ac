// backup.h - --backup=NAME: config.dat as it was, kept under NAME beside
// it, made right before the rename and only then.
//
// Calling sequence (edit.cpp), under the run's lock, after the last check
// that config.dat is as it was read, with config.file still open:
//   keep_backup(config, name)        a hard link, else a copy
//   ... the replacement's commit (replace.h) ...
//   drop_backup(config, name)        instead, when the rename failed
//   backup_free(config, name)        a dry run asks, and makes nothing
//
// Error contract: as in sys.h, every call that can fail returns a
// sys_error.  NAME is a file name (options.cpp refuses a path) in the
// directory that holds the file itself, where config.$$$ goes too, and an
// existing file of that name is never replaced: the system's "file exists"
// then stops the run with nothing written.  A hard link costs nothing and
// keeps everything of the old file; where the file system has none (or
// the caller may not link the file), the copy gets its content, owner,
// group, permission bits and extended attributes, as config.$$$ does, and
// is on the disk before the rename.  A copy that fails part-way is
// removed.
#pragma once

#include "config_open.h"
#include "sys.h"

#include <string>

sys_error keep_backup(const config_file &config, const std::string &name);

// Whether keep_backup could make NAME: EEXIST when something holds it.
sys_error backup_free(const config_file &config, const std::string &name);

// Removes what keep_backup made; nothing to tell when it cannot.
void drop_backup(const config_file &config, const std::string &name);
