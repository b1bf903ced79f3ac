// signals.h - the fatal signals while config.$$$ exists, on Linux: the
// clean-up's state, which temp_file.cpp alone arms and disarms.  The
// rest of the signal handling (end_run_if_signalled, remove_temp_at_once,
// take_broken_pipe_as_error) is temp_file.h's, and lives in signals.cpp.
//
// Calling sequence (temp_file.cpp):
//   hold_signals(dir)                  before config.$$$ can exist
//   set_armed()                        once it is this run's
//   set_unarmed()                      armed early, and the file not made
//   arm_backup_removal(name)           --backup's file made: it goes too
//   disarm_backup_removal()            it was removed by the run itself
//   let_held_signals_in()              around a write to stdout, which
//   hold_signals_again()               may wait on its reader
//   end_run_if_signalled()             right before the rename
//   disarm_cleanup()                   once it is gone or is config.dat
//
// Error contract: nothing here fails.  From hold_signals to disarm_cleanup
// the signals that come from outside are held back; those of a fault in
// the tool have a handler.  While armed, either ends the run with
// config.$$$ (in dir) removed first.
//
// The read lease on config.dat (config_open.cpp), from the open to the
// rename:
//   watch_lease(fd)    before F_SETLEASE on fd; end_lease() if it fails
//   lease_broken()     another program opened the file for writing
//   hold_lease_break(true) ... rename ... hold_lease_break(false)
//   end_lease()        after the rename, or when the file is let go
// Its break is announced with SIGIO, which is then never held back: the
// handler lets the lease go at once, so that the other program's open
// does not wait for the lease-break time, and the run stops at its last
// check ("changed while being read").  Only then is SIGIO not fatal.
#pragma once

void hold_signals(int dir);
void set_armed();
void set_unarmed();
void arm_backup_removal(const char *name);
void disarm_backup_removal();
void let_held_signals_in();
void hold_signals_again();
void disarm_cleanup();

void watch_lease(int fd);
bool lease_broken();
void hold_lease_break(bool hold);
void end_lease();
bool lease_watched(); // SIGIO is the lease's own
