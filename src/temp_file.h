// temp_file.h - the platform's primitives for config.$$$, the new
// content's file beside config.dat: the signal hook, create-exclusive,
// rename-over, unlink and sync.  Its life, the order of these calls and
// its state diagram are replace.h's, their one client; each platform's
// temp_file.cpp gives them.
//
// Calling sequence (replace.cpp, in this order):
//   hold_cleanup(config)               before config.$$$ can exist
//   create_exclusive(config, temp)     a new, empty file, never through a link,
//                                      armed: a fatal signal now removes it
//   rename_over(config)                it becomes config.dat; then disarm_cleanup
//   check_published(config)            the name leads to this run's copy
//   sync_directory(config)             the rename made durable
//   unlink_temp(config)                instead, to give up; then disarm_cleanup
//   disarm_cleanup()                   also after a failed create_exclusive
// and, outside that life:
//   may_create_temp(config)            a dry run asks, and creates nothing
//   end_run_if_signalled()             between blocks of the copy
//   remove_temp_at_once()              on the way out of a run (no memory left)
//
// Error contract: as sys_error.h says, every call that can fail returns a
// sys_error.  From hold_cleanup to disarm_cleanup, a signal that would end
// the process (on Windows, Ctrl-C, Ctrl-Break or a closed console) removes
// config.$$$ first, once armed; the process then ends as the signal would
// have ended it.  On POSIX such a signal from outside is held back until
// the next end_run_if_signalled, which the copy calls between blocks and
// rename_over calls first; one that a fault raises is caught at once.  A
// write past the file size limit fails instead of ending it.
#pragma once

#include "config_open.h"
#include "sys.h"

// The signal hook: from now until disarm_cleanup, a fatal signal from
// outside waits (POSIX), or removes config.$$$ once it exists (Windows).
void hold_cleanup(const config_file &config);
// It is gone or is config.dat: a signal held back is delivered now.
void disarm_cleanup();

// Creates a new, empty config.$$$ beside the configuration file, first
// removing a stale one, and never through a link planted in its place.
// The clean-up is armed the moment the file is made (on Windows, by
// hold_cleanup already): from then on it is this run's to remove.
sys_error create_exclusive(const config_file &config, unique_file &temp);

// Puts config.$$$ in the place of the configuration file in one step: the
// file's name holds the old content or the new, never neither.  Right
// before, the name config.$$$ must still lead to this run's copy:
// TEMP_TAKEN when another writer, which no lock kept out (another mount,
// another client of the share), put its own there.  HELD (Windows):
// another program kept the file open, which forbids its replacement, for
// about two seconds.
sys_error rename_over(const config_file &config);

// Right after the rename: NOT_OUR_COPY when the file's name does not lead
// to this run's copy, which another writer's rename then took from it;
// WRITTEN_MEANWHILE when another program opened the file for writing
// during the rename (its read lease broke), and writes to the old one.
sys_error check_published(const config_file &config);

// Makes the last replacement in the configuration file's directory
// durable; WRITTEN_MEANWHILE, as check_published says it, for a write
// that reached the file put aside since.
sys_error sync_directory(const config_file &config);

// Removes this run's config.$$$, while the name still leads to it; a
// missing one is no failure.  A run that made none removes one that
// another run left, where it may: under the directory's lock, or that
// copy's own, and where the lock may not reach every writer only an old
// one.
sys_error unlink_temp(const config_file &config);

// Whether config.$$$ could be created beside the file, asked without
// creating it: the directory's write permission, and no directory of
// that name in the way, on Windows none it may not remove.  A dry run asks.
sys_error may_create_temp(const config_file &config);

// For a run that must end now (no memory is left): removes config.$$$
// if the clean-up is armed, as a fatal signal would, and disarms it.  It
// allocates nothing and cannot fail in a way anyone could be told of.
void remove_temp_at_once();

// Where a fatal signal held back since hold_cleanup is pending: removes
// config.$$$ and ends the process by that signal; else returns at once.
// Cheap (a call on POSIX, nothing while disarmed): once a block.
void end_run_if_signalled();
