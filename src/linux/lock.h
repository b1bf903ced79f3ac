// lock.h - the locks that keep runs of cfgset apart (Linux; the platform
// files config_open.cpp and temp_file.cpp use it).
//
// Calling sequence:
//   lock_exclusive(dir_fd, dir_fd, lock)     the directory's lock; or, where
//                                            refuses_lock says it takes none,
//   lock_exclusive(file_fd, dir_fd, lock)    the file's own, and then
//   create_locked_temp(dir_fd, temp, temp_lock)   config.$$$ with a lock of
//                                            its own from its creation on
//
// Error contract: each returns a sys_error.  A lock that another holds is
// waited for, and given up with LOCKED once LOCK_PATIENCE_SECONDS pass
// without the holder showing a sign of work: a run of cfgset at work
// writes the directory's config.$$$, and every change to it (created,
// grown, renamed away) starts the patience anew.  So a run waits as long
// as the runs before it are copying, and no longer than that for a lock
// that something else holds.
#pragma once

#include "sys.h"

inline constexpr int LOCK_PATIENCE_SECONDS = 10;

// A file system that keeps no locks on directories (NFS among them) says
// so in one of these ways, as does a directory the caller may not read.
bool refuses_lock(int e);

// An exclusive flock on fd, held by a descriptor of its own.  dir: the
// directory whose config.$$$ shows the holder at work.
sys_error lock_exclusive(int fd, int dir, run_lock &lock);

// A new config.$$$ in dir, locked (an open file description lock) before
// any other run could take it for a stale one; a stale one is removed
// only when nobody holds its lock, and one that is held is waited for.
sys_error create_locked_temp(int dir, unique_file &temp, run_lock &temp_lock);
