// temp_check.h - config.$$$ judged by what it is and how it changes: the
// checks around the rename that the name still leads to this run's copy,
// and a copy that some other run made, judged stale or not.
//
// Calling sequence:
//   wait_until_stale_or_gone(dir)           before the create, where the
//                                           lock may not reach every writer
//   holds_copy(dir, TEMP_NAME, own, st, how)  right before the rename
//   renameat(...)
//   holds_copy(dir, base, own, st, how)     right after it
//   looks_abandoned(dir)                    a run with nothing to write
//
// Error contract: holds_copy gives NOT_OUR_COPY when the name leads to
// another file, or the system's code when it cannot tell; the wait gives
// a sys_error of the removal.
#pragma once

#include "fd.h"
#include "sys.h"

// How a copy is known: by its inode where inode numbers name one file
// each (local_file_system, fd.h), else by its size and every byte, read
// back through the name.
enum class copy_known { by_inode, by_content };

// Whether dir's name leads to the file open as own, whose fstat is mine
// (asked once by the caller: the descriptor it holds keeps the inode its
// own).
sys_error holds_copy(int dir, const char *name, int own, const file_status &mine, copy_known how);

// A config.$$$ that another run made is young while its last change is
// less than LOCK_PATIENCE_SECONDS old, by this machine's clock.
bool looks_abandoned(int dir);

// Waits while dir's config.$$$ is young or keeps changing: the run that
// made it may be at work where the lock does not reach (another mount of
// the folder, another client of the share).  One that stood still and old,
// or still for LOCK_PATIENCE_SECONDS whatever its time says, is removed.
sys_error wait_until_stale_or_gone(int dir);
