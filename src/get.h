// get.h - --get: the value a key's line holds, as stored, on stdout.
//
// Calling sequence (command_line.cpp):
//   int status = get_value(req);     req.pairs[0] is the key asked for
//
// config.dat is opened as an edit opens it, scanned a block at a time
// (find_value.h) up to the first line the key selects that holds its two
// double quotes, and never written.
//
// Error contract: the result is the exit status.  0: the value went to
// stdout; 1: a failure (reading config.dat, writing stdout), said in one
// line on stderr; 3: no config.dat; 4: no line of the key holds a value.
#pragma once

#include "edit_request.h"

int get_value(const edit_request &req);
