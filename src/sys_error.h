// sys_error.h - errors as values, their words, and which of them mean
// "nothing to do".
//
// Calling sequence:
//   if (sys_error err = some_call(...)) {
//       if (config_unavailable(err))    the tool stops quietly: unusable_kind(err) says why
//       ... report(what, error_text(err), status)
//   }
//   temp_not_creatable(err)             for a failed create of config.$$$, the same
//
// Error contract: every call of the platform files that can fail returns
// a sys_error, which is empty on success and otherwise holds the system's
// own code (errno, or GetLastError on Windows) or one of the tool's own
// conditions below; results come back through out-parameters.  Nothing in
// the platform files prints (but write_message and write_stdout, asked
// to), exits or throws.  The "nothing to do" policy is one table
// (nothing_to_do.cpp) over each platform's codes (its error_codes.h).
#pragma once

#include <string>

struct sys_error {
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

// The tool's own conditions, kept apart from the system's codes, which
// are never negative.
inline constexpr sys_error NOT_REGULAR{-1};  // a directory, FIFO or device
inline constexpr sys_error READ_ONLY{-2};    // no write bit, or the attribute
inline constexpr sys_error NAMES_TEMP{-3};   // config.dat is config.$$$ itself
inline constexpr sys_error FOREIGN_LINK{-4}; // a link owned by another user
inline constexpr sys_error CHANGED_NAME{-5}; // the name kept changing under the run
inline constexpr sys_error CHANGED_FILE{-6}; // another program changed it during the copy
inline constexpr sys_error MAGIC_LINK{-7};   // config.dat itself is a link of /proc
inline constexpr sys_error LOCKED{-8};       // held, by no run at work, for too long
// After the rename, config.dat is not the copy this run wrote: another
// writer shared config.$$$, where the lock does not reach it.
inline constexpr sys_error NOT_OUR_COPY{-10};
// Before the rename, config.$$$ is not the copy this run wrote: the
// same, where the rename has not happened yet.
inline constexpr sys_error TEMP_TAKEN{-11};
inline constexpr sys_error HELD{-12}; // open in another program, which keeps it
// Inside the platform files and the copy only: copy_range cannot copy
// between these two files.
inline constexpr sys_error CANNOT_COPY_RANGE{-13};
// During the rename another program opened config.dat for writing: what
// it writes goes to the file the rename put aside.
inline constexpr sys_error WRITTEN_MEANWHILE{-14};

// The message's words: the system's for its codes (each platform's
// error_text), tool_error_text's for the tool's own.
std::string error_text(sys_error err);
std::string tool_error_text(sys_error err);

// config.dat missing, not a regular file, read-only or not accessible:
// the tool then has nothing to do.
bool config_unavailable(sys_error err);
// What a caller is told of a file config_unavailable says yes to.
enum class unusable { missing, not_regular, read_only, not_permitted };
unusable unusable_kind(sys_error err);
// A row of a platform's list (its error_codes.h): a code, and what it means.
struct unusable_code {
    int code;
    unusable kind;
};

// config.$$$ cannot be made because the directory does not allow it, or
// a directory holds the name.
bool temp_not_creatable(sys_error err);
