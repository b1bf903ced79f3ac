// platform.h - everything the tool asks of the operating system.
//
// Calling sequence of one run:
//   config_file config;
//   open_config(name, config)          resolve the name, lock its directory,
//                                      open the file itself
//   stamp_of(config.file, before)      as it was when opened
//   arm_temp_cleanup(config)           a fatal signal now removes config.$$$
//   create_temp(config, temp)          config.$$$ beside the file
//   copy_metadata(config.file, temp)
//   read_at(config.file, ...) ... write_all(temp, ...)
//   sync_file(temp); close_file(temp)
//   stamp_of(config.file, after)       the same, or another program changed it
//   close config.file                  only read: nothing to lose
//   replace_with_temp(config)          rename over the file, disarm
//   sync_directory(config)
//   remove_temp(config); disarm_temp_cleanup()   instead, to give up
//   the lock goes with config
//
// Error contract: every call that can fail returns a sys_error, which is
// empty on success and otherwise holds the system's own code (errno, or
// GetLastError on Windows) or one of the tool's own conditions below;
// results come back through out-parameters.  error_text gives the
// message.  Nothing here prints, exits or throws.  config_unavailable and
// temp_not_creatable tell the failures that mean "not there to be used",
// after which the tool stops quietly, from real failures.
//
// Names: open_config takes the configuration file name as the tool builds
// it, with "\" as well as "/", and maps it to the platform's form.  Only
// that name is mapped: the targets of links are taken as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sys_error {
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

// The tool's own conditions, kept apart from the system's codes, which
// are never negative.
inline constexpr sys_error NOT_REGULAR{-1};    // a directory, FIFO or device
inline constexpr sys_error READ_ONLY{-2};      // no write bit, or the attribute
inline constexpr sys_error NAMES_TEMP{-3};     // config.dat is config.$$$ itself
inline constexpr sys_error FOREIGN_LINK{-4};   // a link owned by another user
inline constexpr sys_error CHANGED_NAME{-5};   // the name kept changing under the run
inline constexpr sys_error CHANGED_FILE{-6};   // another program changed it during the copy
inline constexpr sys_error OUT_OF_MEMORY{-7};  // an allocation failed

std::string error_text(sys_error err);

// A name as the tool builds it (DIR, then "\config.dat"), in the form the
// platform gives names, for the tool's messages.
std::string native_name(std::string_view built);

// One command-line argument in the two forms the run needs: as a name of
// the file system (on Windows UTF-8, which every name has) and as text for
// config.dat (on Windows the ANSI code page, as the file has always held;
// text_exact is false when the code page lacks one of its characters).
// On POSIX both are the bytes as given.
struct argument {
    std::string name;
    std::string text;
    bool text_exact = true;
};
sys_error command_line(int argc, char **argv, std::vector<argument> &args);

// One line on stderr, in the form the platform shows best.
void write_message(std::string_view line);

// The words for the tool's own conditions, which error_text gives too.
inline std::string tool_error_text(sys_error err)
{
    switch (err.code) {
    case NOT_REGULAR.code:
        return "not a regular file";
    case READ_ONLY.code:
        return "read-only";
    case NAMES_TEMP.code:
        return "is config.$$$ itself, which the update would overwrite";
    case FOREIGN_LINK.code:
        return "not following a link owned by another user";
    case CHANGED_NAME.code:
        return "kept changing while being opened";
    case CHANGED_FILE.code:
        return "changed while being read";
    case OUT_OF_MEMORY.code:
        return "Cannot allocate memory";
    default:
        return "unknown condition " + std::to_string(err.code);
    }
}

// Bytes on standard output, as they are (no line end is translated).
sys_error write_stdout(std::string_view bytes);

// config.dat missing, not a regular file, read-only or not accessible:
// the tool then has nothing to do.
bool config_unavailable(sys_error err);
// What a caller is told of a file config_unavailable says yes to.
enum class unusable { missing, not_regular, read_only, not_permitted };
unusable unusable_kind(sys_error err);

// config.$$$ cannot be made because the directory does not allow it, or
// a directory holds the name.
bool temp_not_creatable(sys_error err);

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

// The configuration file as the run uses it: resolved once, every link
// followed, and from then on reached only through what is held here, so
// that a link switched during the run changes nothing for it.
struct config_file {
    unique_file file;      // open for reading only
    unique_file directory; // the directory that holds it (POSIX); unused on Windows
    run_lock lock;         // held until destroyed, after the rename
    std::string dir_path;  // that directory, with its separator, on Windows
    std::string base;      // the file's own name in it
    // Why the run may not replace the file (READ_ONLY, or the system's
    // code: no permission, a read-only file system, an immutable file);
    // empty when it may.  Known before anything is written, so that a run
    // with nothing to change can still say so.
    sys_error write_denied;
};

// Resolves name, following links only when they are owned by root, by
// the caller or by the owner of the file they lead to; takes the lock on
// the directory that holds the file; opens the file for reading only, and
// sets write_denied when the run may not write it.  Fails with NAMES_TEMP
// when the file is that directory's config.$$$.
sys_error open_config(const std::string &name, config_file &config);

// Creates a new, empty config.$$$ beside the configuration file, first
// removing a stale one, and never through a link planted in its place.
sys_error create_temp(const config_file &config, unique_file &temp);

// Until replace_with_temp or disarm_temp_cleanup, a signal that would end the
// process (on Windows, Ctrl-C, Ctrl-Break or a closed console) removes
// config.$$$ first; the process then ends as the signal would have ended
// it.  A write past the file size limit fails instead of ending it.
void arm_temp_cleanup(const config_file &config);
void disarm_temp_cleanup();

// Gives the copy the owner, group, extended attributes and permission
// bits of the original, as far as the caller and the file system allow;
// the copy is never looser than the original.
sys_error copy_metadata(const unique_file &from, const unique_file &to);

// The size and the time of the last change of an open file: another
// program that changes it changes these.
struct file_stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0; // in the platform's own units
    bool operator==(const file_stamp &) const = default;
};
sys_error stamp_of(const unique_file &file, file_stamp &stamp);

// Reads at an offset, leaving the file's own position as it was; the
// number of bytes read through n, 0 at the end of the file.
sys_error read_at(const unique_file &file, std::uint64_t offset, char *buf, std::size_t size,
                  std::size_t &n);
sys_error write_all(const unique_file &file, std::string_view bytes);

// Starts writing a range of the file to the disk without waiting, so that
// the sync at the end finds little left to do; a hint, never a failure
// (where the system has no such call, it does nothing).
void start_writeback(const unique_file &file, std::uint64_t offset, std::uint64_t length);

sys_error sync_file(const unique_file &file);
sys_error close_file(unique_file &file);

// Puts config.$$$ in the place of the configuration file in one step: the
// file's name holds the old content or the new, never neither.  The signal
// clean-up is disarmed in the same step.
sys_error replace_with_temp(const config_file &config);

// Makes the last replacement in the configuration file's directory durable.
sys_error sync_directory(const config_file &config);

// Whether config.$$$ could be created beside the file, asked without
// creating it: the directory's write permission, and no directory of
// that name in the way.  A dry run asks; on Windows it cannot tell.
sys_error may_create_temp(const config_file &config);

// Removes config.$$$; a missing one is no failure.
sys_error remove_temp(const config_file &config);
