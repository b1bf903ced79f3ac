// signals.h - the fatal signals while config.$$$ exists, on Linux: the
// clean-up's state, which temp_file.cpp alone arms and disarms.  The
// rest of the signal handling (end_run_if_signalled, remove_temp_at_once,
// take_broken_pipe_as_error) is temp_file.h's, and lives in signals.cpp.
//
// Calling sequence (temp_file.cpp):
//   hold_signals(dir)                  before config.$$$ can exist
//   set_armed()                        once it is this run's
//   end_run_if_signalled()             right before the rename
//   disarm_cleanup()                   once it is gone or is config.dat
//
// Error contract: nothing here fails.  From hold_signals to disarm_cleanup
// the signals that come from outside are held back; those of a fault in
// the tool have a handler.  While armed, either ends the run with
// config.$$$ (in dir) removed first.
#pragma once

void hold_signals(int dir);
void set_armed();
void disarm_cleanup();
