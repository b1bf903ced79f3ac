// edit.h - one editing run over config.dat: the settings, and what is said.
//
// Calling sequence (command_line.cpp, once the command line is taken):
//   edit_request req{...};           the checked arguments (edit_request.h)
//   int status = edit_config(req);   --set, --remove, or one setting
//
// Error contract: the result is the exit status.  0: changed, unchanged,
// or (without --strict) skipped; 1: a failure stopped the run, said in one
// line on stderr; 2 to 5: what --strict makes of a skipped setting (see
// outcome.h).  Whenever config.dat is not replaced, it is as it was and
// config.$$$ is gone (or the line says that it was left).
#pragma once

#include "edit_request.h"

int edit_config(const edit_request &req);
