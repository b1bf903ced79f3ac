// lock.h - the lock that keeps runs of cfgset apart on Windows
// (config_open.cpp is its one user).
//
// Calling sequence:
//   take_lock(dir, lock)      before the file is opened
//
// Error contract: a sys_error; LOCKED once ten seconds pass in which the
// holder shows no sign of a run at work (config.$$$ in dir unchanged).
#pragma once

#include "sys.h"

#include <string>

sys_error take_lock(const std::wstring &dir, run_lock &lock);
