// temp_file.h - config.$$$, the new content's file beside config.dat, from
// its creation to its rename or removal, the signal clean-up included.
//
// Calling sequence:
//   may_create_temp(config)            a dry run asks, and creates nothing
//   create_temp(config, temp)          armed: a fatal signal removes it
//   ... copy_metadata (metadata.h), the copy, sync_file, close_file ...
//   end_run_if_signalled()             between blocks of the copy
//   replace_with_temp(config)          rename over the file, disarmed
//   check_published(config)            the file is this run's copy
//   sync_directory(config)             the rename made durable
//   remove_temp(config)                instead, to give up; disarmed
//   remove_temp_at_once()              instead, on the way out of a run
//   take_broken_pipe_as_error()        once, first: a reader gone is EPIPE
//
// Error contract: as in sys.h, every call that can fail returns a
// sys_error.  From a successful create_temp until replace_with_temp or
// remove_temp, a signal that would end the process (on Windows, Ctrl-C,
// Ctrl-Break or a closed console) removes config.$$$ first; the process
// then ends as the signal would have ended it.  On POSIX such a signal
// from outside is held back until the next end_run_if_signalled, which
// the copy calls between blocks and the rename calls first; one that a
// fault raises is caught at once.  A write past the file size limit
// fails instead of ending it.  The clean-up's state is temp_file.cpp's
// alone: no caller arms or disarms it.
#pragma once

#include "config_open.h"
#include "sys.h"

// Creates a new, empty config.$$$ beside the configuration file, first
// removing a stale one, and never through a link planted in its place.
// The clean-up is armed before the file exists, and disarmed again when
// the file cannot be made.
sys_error create_temp(const config_file &config, unique_file &temp);

// Puts config.$$$ in the place of the configuration file in one step: the
// file's name holds the old content or the new, never neither.  The signal
// clean-up is disarmed in the same step.  Right before, the name
// config.$$$ must still lead to this run's copy: TEMP_TAKEN when another
// writer, which no lock kept out (another mount, another client of the
// share), put its own there.  HELD (Windows): another program kept the
// file open, which forbids its replacement, for about two seconds.
sys_error replace_with_temp(const config_file &config);

// Right after the rename: NOT_OUR_COPY when the file's name does not lead
// to this run's copy, which another writer's rename then took from it.
sys_error check_published(const config_file &config);

// Makes the last replacement in the configuration file's directory durable.
sys_error sync_directory(const config_file &config);

// Whether config.$$$ could be created beside the file, asked without
// creating it: the directory's write permission, and no directory of
// that name in the way.  A dry run asks; on Windows it cannot tell.
sys_error may_create_temp(const config_file &config);

// Removes this run's config.$$$, while the name still leads to it; a
// missing one is no failure.  A run that made none removes one that
// another run left, where it may: under the directory's lock, or that
// copy's own, and where the lock may not reach every writer only an old
// one.  The clean-up is disarmed after the removal: a signal in between
// finds nothing left.
sys_error remove_temp(const config_file &config);

// For a run that must end now (no memory is left): removes config.$$$
// if the clean-up is armed, as a fatal signal would, and disarms it.  It
// allocates nothing and cannot fail in a way anyone could be told of.
void remove_temp_at_once();

// A reader gone from stdout (a closed pipe) makes the write fail with
// EPIPE, which the run reports with status 1, instead of ending the
// process by SIGPIPE: the caller then hears whether config.dat was
// updated.  Called once, before anything is written; Windows has no
// such signal.
void take_broken_pipe_as_error();

// Where a fatal signal held back since create_temp is pending: removes
// config.$$$ and ends the process by that signal; else returns at once.
// Cheap (a call on POSIX, nothing while disarmed): once a block.
void end_run_if_signalled();
