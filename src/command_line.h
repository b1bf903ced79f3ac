// command_line.h - the program: the command line taken and checked, then
// the run it asks for (edit.h, get.h).
//
// Calling sequence: main() calls update_config(argc, argv) once and exits
// with what it gives.
//
// Error contract: the exit status is the result.  0: changed, unchanged,
// or nothing to do; 1: a failure stopped the run, said in one line on
// stderr; 2: a value, directory or command line that cannot be used, said
// the same way (the command line with "Try 'cfgset --help'."); 2 to 5:
// what --strict makes of a skipped setting, and --get's statuses (see
// get.h).  Whenever it is not a change, config.dat is as it was and
// config.$$$ is gone (or the line says that it was left).
#pragma once

int update_config(int argc, char **argv);
