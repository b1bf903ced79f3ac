// platform.h - everything the tool asks of the operating system.
//
// Calling sequence of one run:
//   config_file config; sys_error err;
//   open_config(name, config, err)           opened, unavailable or failed
//   create_temp(temp_path, temp)             false: it cannot be created
//   copy_metadata(config.file, temp)
//   read_some(config.file, ...) ... write_all(temp, ...)
//   sync_file(temp); close_file(temp); close config.file
//   replace_file(temp_path, config.target); sync_directory(config.target)
//   remove_file(temp_path)                   when the run gives up
//   the lock goes with config
//
// Error contract: a failure is a sys_error value holding the system's own
// code (errno, or GetLastError on Windows); error_text gives its message.
// Nothing here prints, exits or throws.  open_config and create_temp tell
// "not there to be used" (the tool then stops quietly) apart from a
// failure of a file that is there.
//
// Names: open_config takes the configuration file name as the tool builds
// it, with "\" as well as "/", and maps it to the platform's form.  Every
// path it gives back, and every path the other calls take, is already in
// that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct sys_error {
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

std::string error_text(sys_error err);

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
// The lock that serialises runs on one configuration file.  It is held
// apart from the file itself, which must be closed before the rename:
// Windows cannot rename over an open file.
using run_lock = unique_handle<release_lock_native>;

enum class open_status { opened, unavailable, failed };

struct config_file {
    unique_file file;   // open for update
    run_lock lock;      // held until destroyed, after the rename
    std::string target; // the file itself, any links resolved: the name to replace
};

// Opens the configuration file for update and takes the lock that
// serialises runs on it.  unavailable: it is missing, not a regular file,
// read-only or not accessible.
open_status open_config(const std::string &name, config_file &config, sys_error &err);

// Creates a new, empty temporary file, first removing a stale one, and
// never through a link planted in its place.
bool create_temp(const std::string &path, unique_file &file);

// Gives the copy the permission bits, owner, group and extended
// attributes of the original, as far as the caller may set them.
sys_error copy_metadata(const unique_file &from, const unique_file &to);

// The number of bytes read, 0 at the end of the file, -1 on a failure.
long read_some(const unique_file &file, char *buf, std::size_t size, sys_error &err);
bool write_all(const unique_file &file, std::string_view bytes, sys_error &err);

sys_error sync_file(const unique_file &file);
sys_error close_file(unique_file &file);

// Puts from in the place of to in one step: to names the old file or the
// new one, never neither.
sys_error replace_file(const std::string &from, const std::string &to);

// Makes the last replacement in the directory that holds path durable.
sys_error sync_directory(const std::string &path);

void remove_file(const std::string &path);

// The directory part of path, its last separator included, or "" when it
// has none.  Both separators count: the names the tool builds mix them.
inline std::string_view directory_of(std::string_view path)
{
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}
