// signals.h - the signals while config.$$$ exists, on Linux: the
// clean-up's state, which temp_file.cpp alone arms and disarms, and the
// signals that do not end a run.  The rest of the signal handling
// (end_run_if_signalled, remove_temp_at_once) is temp_file.h's.  signals.cpp holds the fatal ones,
// quiet_signals.cpp the lease's SIGIO and those of a failed write.
//
// Calling sequence (temp_file.cpp, sys.cpp):
//   hold_signals(dir)                  before config.$$$ can exist
//   set_armed()                        once it is this run's
//   set_unarmed()                      armed early, and the file not made
//   hold_faults(true)                  right before --backup's file is made
//   arm_backup_removal(name)           --backup's file made: it goes too
//   hold_faults(false)                 once it is armed, or was not made
//   disarm_backup_removal()            it was removed by the run itself
//   ignore_broken_pipe()               before any write to stdout or stderr
//   let_held_signals_in()              around a write to stdout, which
//   hold_signals_again()               may wait on its reader
//   drop_file_size_signal()            a write failed with EFBIG
//   hold_for_rename()                  the last look, right before the rename
//   disarm_cleanup()                   once it is gone or is config.dat
//
// Error contract: nothing here fails.  From hold_signals to disarm_cleanup
// the signals that come from outside are held back, SIGPIPE and SIGXFSZ
// among them (a write past the file size limit fails with EFBIG); those
// of a fault in the tool have a handler.  While armed, either ends the
// run with config.$$$ (in dir) removed first.
//
// The read lease on config.dat (config_open.cpp), from the open to the
// rename:
//   watch_lease(fd)    before F_SETLEASE on fd; forget_lease() if it fails
//   lease_broken()     another program opened the file for writing
//   hold_for_rename() ... rename ... disarm_cleanup()
//   let_lease_go_now() where the file is still open, then
//   end_lease()        after the rename, or when the file is let go
// Its break is announced with SIGIO, which is held back only from the
// last look to the disarming: the handler lets the lease go at once, so
// that the other program's open does not wait for the lease-break time,
// and the run stops at its last check ("changed while being read").  Only
// then is SIGIO not fatal; once the lease is gone, the next SIGIO puts
// back the caller's action and is delivered by it.
#pragma once

void hold_signals(int dir);
void set_armed();
void set_unarmed();
void hold_faults(bool hold);
void arm_backup_removal(const char *name);
void disarm_backup_removal();
void ignore_broken_pipe();
void let_held_signals_in();
void hold_signals_again();
void drop_file_size_signal();
void disarm_cleanup();
// Blocks the lease's SIGIO, ends the run if a signal held back is
// pending, and tells whether the lease broke.
bool hold_for_rename();

void watch_lease(int fd);
bool lease_broken();
void hold_lease_break();
void let_lease_go_now();
void end_lease();
void forget_lease();
bool lease_watched(); // SIGIO is the lease's own
