// config_open.h - the configuration file found, locked and opened.
//
// Calling sequence:
//   config_file config;
//   open_config(name, use, config)     resolve the name, lock its directory,
//                                      open the file itself
//   ... the copy (sys.h), config.$$$ (temp_file.h) ...
//   stamp_as_opened(config, before)    right after the open
//   stamp_may_hide_change(config, before)
//   check_still_named(config, after)   the name still leads to the file
//   let_go_of_file(config)             right before the rename
//   directory_name(config)             for a message
//   the lock goes with config
//
// Error contract: as in sys.h, every call that can fail returns a
// sys_error.
//
// Names: open_config takes the configuration file name as the tool builds
// it, with "\" as well as "/", and maps it to the platform's form.  Only
// that name is mapped: the targets of links are taken as they stand.
#pragma once

#include "config_place.h"
#include "sys.h"

#include <string>

// The configuration file as the run uses it: resolved once, every link
// followed, and from then on reached only through what is held here, so
// that a link switched during the run changes nothing for it.
struct config_file {
    unique_file file; // open for reading only
    run_lock lock;    // held until destroyed, after the rename (or by place)
    std::string base; // the file's own name in it
    // Why the run may not replace the file (READ_ONLY, or the system's
    // code: no permission, a read-only file system, an immutable or
    // append-only file or directory, where the system tells the flags);
    // empty when it may.  Known before anything is written, so that a run
    // with nothing to change can still say so.
    sys_error write_denied;
    // Where the file is, as only this platform's files need to know it
    // (config_place.h, one for each platform); last, so that it goes first.
    config_place place;
};

// What the run will do with the file: only read it (--get, --dry-run),
// which may share the lock with other readers, or maybe replace it.
enum class file_use { update, reading };

// Resolves name, following links only when they are owned by root, by
// the caller or by the owner of the file they lead to; takes the lock on
// the directory that holds the file (waiting, but giving up with LOCKED
// after some seconds in which the holder shows no sign of being a run of
// cfgset at work); opens the file for reading only, and
// sets write_denied when the run may not write it.  Fails with NAMES_TEMP
// when the file is that directory's config.$$$.
sys_error open_config(const std::string &name, file_use use, config_file &config);

// The file's stamp as it was when opened: any change from then on counts.
sys_error stamp_as_opened(const config_file &config, file_stamp &stamp);

// Whether config.dat's name in its directory still leads to the file the
// run opened: CHANGED_FILE when another program renamed a file over it,
// moved it away or removed it.  The file's stamp now through now.
sys_error check_still_named(const config_file &config, file_stamp &now);

// Whether a change made from now on could leave the stamp as it is: the
// file's last change lies within its file system's time step of now (on
// Linux, the coarse clock's tick where the file system keeps fine times;
// 2 s wherever the step is not known, FUSE and network file systems
// among them).  Then only the content itself can tell.  Never so on Linux
// while the run holds a read lease on a local file system: any open for
// writing breaks it, and the run hears of that.
bool stamp_may_hide_change(const config_file &config, const file_stamp &stamp);

// Right before the rename: the run reads the file no more.  Windows cannot
// rename over an open file; on Linux, where the file holds the read lease,
// its descriptor stays to the check after the rename (config_place).
void let_go_of_file(config_file &config);

// The name of the directory that holds the file, every link resolved, for
// a message; empty when the system cannot tell.
std::string directory_name(const config_file &config);
