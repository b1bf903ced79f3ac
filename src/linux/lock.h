// lock.h - the locks that keep runs of cfgset apart (Linux; the platform
// files config_open.cpp and temp_file.cpp use it).
//
// Calling sequence:
//   lock_directory(dir_fd, kind)              the directory's lock; or, where
//                                             refuses_lock says it takes none,
//   take_lock(file_fd, dir_fd, kind, lock)    the file's own, and then
//   create_locked_temp(dir_fd, temp, temp_lock)    config.$$$ with a lock of
//                                             its own from its creation on
//   remove_unheld_temp(dir_fd)                a leftover config.$$$ of a run
//                                             with nothing to write
//
// Error contract: each returns a sys_error; LOCKED when the wait below
// gives up.
//
// The wait is one of progress.  A lock that another holds is tried again
// and again, and given up with LOCKED once LOCK_PATIENCE_SECONDS pass in
// which the holder shows no progress.  Every sign starts the patience anew:
//  - the holder is a run of cfgset (its command name is this one's) whose
//    CPU time or storage I/O has grown since the last look, or that waits
//    for the disk (state D, as in a long fsync).  /proc/locks names the
//    PID that took a flock, and /proc/PID/stat and /proc/PID/io show that
//    to any user who may see the process;
//  - another PID holds it now: the queue moved;
//  - the directory's config.$$$ was created, grew or was renamed away.
// Why by progress and not by life: a run that is alive but stopped
// (SIGSTOP), stuck, or blocked writing --diff into a pager nobody reads
// shows none of these, and is given up on like a script holding the lock
// under flock(1), whose holder is not a run of cfgset at all.  Why the
// waiter looks rather than the holder writes: a run with nothing to change
// writes nothing (no time of change, no inotify event), so it cannot write
// to show that it is at work; a run scanning a large file before its first
// difference has nothing to write yet either.
//
// Where the holder cannot be seen, only config.$$$ tells: the lock that
// config.$$$ holds of its own (an open file description lock, which
// /proc/locks shows with PID -1), /proc mounted with hidepid, a PID of
// another PID namespace (shown as 0), a holder on another machine (NFS,
// whose server's locks /proc/locks does not list).  There a run at work
// is waited for while its config.$$$ changes, as before; one that writes
// nothing for that long is given up on: a false "locked", never a lost
// update.
//
// Runs that only read (--get, --dry-run) take the lock shared, so that
// they never queue behind each other; a writer waits for them as for any
// holder, by their progress, and takes the lock once the last has let it
// go.  flock gives no turn to a waiting writer: readers that keep
// arriving without a pause would keep it waiting (never giving up while
// they read), which a batch of runs, being finite, cannot do for ever.
#pragma once

#include "sys.h"

inline constexpr int LOCK_PATIENCE_SECONDS = 10;

enum class lock_kind { exclusive, shared };

// A file system that keeps no locks on directories (NFS among them) says
// so in one of these ways, as does a directory the caller may not read.
bool refuses_lock(int e);

// A flock on fd, held by a descriptor of its own.  dir: the directory
// whose config.$$$ shows a holder at work where the holder is not seen.
sys_error take_lock(int fd, int dir, lock_kind kind, run_lock &lock);

// The directory's flock, held by dir itself, which the run keeps open to
// its end: no descriptor of its own.
sys_error lock_directory(int dir, lock_kind kind);

// A new config.$$$ in dir, locked (an open file description lock) before
// any other run could take it for a stale one; a stale one is removed
// only when nobody holds its lock, and one that is held is waited for.
sys_error create_locked_temp(int dir, unique_file &temp, run_lock &temp_lock);

// Where the directory takes no lock: a config.$$$ left by a run that
// ended is removed when its own lock can be had at once; one that another
// run holds is left to it.
sys_error remove_unheld_temp(int dir);
