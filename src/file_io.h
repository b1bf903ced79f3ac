// file_io.h - open files: handles, the stamp, and reading, writing and
// syncing at the platform's level.
//
// Calling sequence, around the copy:
//   stamp_of(config.file, before)      as it was when opened
//   read_at(config.file, ...) ... write_all(temp, ...)
//   copy_range(config.file, ..., temp, ...)   the bytes before a change
//   start_writeback(temp, ...)         now and then, a hint
//   sync_file(temp); close_file(temp)
//   check_still_named(config, after)   (config_open.h) the same stamp, or
//   stamp_may_hide_change(config, ...)  another program changed it; if the
//                                      stamp may hide it, read_at: the same
//                                      bytes again
//
// Error contract: as sys_error.h says.  A handle is closed by its owner on
// every path; close_file is for where the close itself can fail and must
// be heard (config.$$$ before its rename).
#pragma once

#include "sys_error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// A file descriptor, or a HANDLE on Windows; both use -1 for none.
using native_handle = std::intptr_t;
inline constexpr native_handle NO_HANDLE = -1;

void close_native(native_handle h);
void release_lock_native(native_handle h);

// The owner of one handle, which Release gives back to the system.
template <void (*Release)(native_handle)> class unique_handle
{
public:
    unique_handle() = default;
    explicit unique_handle(native_handle h) : h_(h) {}
    unique_handle(const unique_handle &) = delete;
    unique_handle &operator=(const unique_handle &) = delete;
    unique_handle(unique_handle &&other) noexcept : h_(other.release()) {}
    unique_handle &operator=(unique_handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }
    ~unique_handle() { reset(); }

    native_handle get() const { return h_; }
    native_handle release() { return std::exchange(h_, NO_HANDLE); }
    explicit operator bool() const { return h_ != NO_HANDLE; }

private:
    void reset()
    {
        if (h_ != NO_HANDLE)
            Release(std::exchange(h_, NO_HANDLE));
    }
    native_handle h_ = NO_HANDLE;
};

// An open file.
using unique_file = unique_handle<close_native>;
// The lock that serialises every run that could write one directory's
// config.$$$.  It is held apart from the file, which must be closed
// before the rename: Windows cannot rename over an open file.
using run_lock = unique_handle<release_lock_native>;

// What another program that writes, truncates, renames, removes, links
// or re-permits an open file changes: its size, the time of its content,
// the time of its status (which no caller can set back) and its links.
struct file_stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0; // in the platform's own units
    std::int64_t changed = 0;
    std::uint64_t links = 0;
    bool operator==(const file_stamp &) const = default;
};
sys_error stamp_of(const unique_file &file, file_stamp &stamp);

// Reads at an offset, leaving the file's own position as it was; the
// number of bytes read through n, 0 at the end of the file.
sys_error read_at(const unique_file &file, std::uint64_t offset, char *buf, std::size_t size,
                  std::size_t &n);
sys_error write_all(const unique_file &file, std::string_view bytes);

// Copies up to size bytes of from, at offset, to the end of what to has
// been written, inside the system, where the bytes never pass through the
// tool: the number copied through n, 0 at the end of from.
// CANNOT_COPY_RANGE where the system has no such copy between these two
// files (Windows; on Linux, a file system without copy_file_range): the
// caller then copies through a buffer, read_at and write_all.
sys_error copy_range(const unique_file &from, std::uint64_t offset, const unique_file &to,
                     std::size_t size, std::size_t &n);

// Starts writing a range of the file to the disk without waiting, so that
// the sync at the end finds little left to do; a hint, never a failure
// (where the system has no such call, it does nothing).
void start_writeback(const unique_file &file, std::uint64_t offset, std::uint64_t length);

sys_error sync_file(const unique_file &file);
sys_error close_file(unique_file &file);
