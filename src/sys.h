// sys.h - the plain services of the operating system: errors and their
// words, the arguments and the messages, handles, stdout, and reading,
// writing and syncing an open file.  The other platform files build on it:
// config_open.h (the file found and opened), temp_file.h (config.$$$ from
// creation to rename), metadata.h (what the copy keeps of the original).
//
// Calling sequence, around the copy:
//   stamp_of(config.file, before)      as it was when opened
//   read_at(config.file, ...) ... write_all(temp, ...)
//   start_writeback(temp, ...)         now and then, a hint
//   sync_file(temp); close_file(temp)
//   stamp_of(config.file, after)       the same, or another program changed it;
//   stamp_may_hide_change(...)         if so, read_at: the same bytes again
//
// Error contract: every call of the platform files that can fail returns
// a sys_error, which is empty on success and otherwise holds the system's
// own code (errno, or GetLastError on Windows) or one of the tool's own
// conditions below; results come back through out-parameters.  error_text
// gives the message.  Nothing here prints (but write_message and
// write_stdout, asked to), exits or throws.  config_unavailable and
// temp_not_creatable tell the failures that mean "not there to be used",
// after which the tool stops quietly, from real failures.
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

std::string error_text(sys_error err);

// A name as the tool builds it (DIR, then "\config.dat"), in the form the
// platform gives names, for the tool's messages.
std::string native_name(std::string_view built);

// DIR as the tool builds names in it: each "\" or doubled "\\" becomes
// "/" (to_forward_slashes).  On Windows a DIR that begins with two
// separators names a share or a device and keeps them as "\\":
// \\server\share and //server/share both give \\server/share, and a
// "?\" or ".\" after them stays whole: \\?\C:/cad, \\?\UNC/server/share.
std::string built_directory(std::string_view dir);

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

// Opens each of the standard streams that is closed on the null device,
// before anything else is opened: else the first file the run opens would
// take its number, and a message meant for stderr would go into it.
sys_error open_standard_streams();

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
    case LOCKED.code:
        return "locked by another process";
    case MAGIC_LINK.code:
        return "is a link of /proc, whose text does not say where it leads";
    case NOT_OUR_COPY.code:
        return "another writer shares the directory without a shared lock";
    case TEMP_TAKEN.code:
        return "is another writer's copy: the directory is shared without a shared lock";
    case HELD.code:
        return "held open by another program";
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

// Whether a change made from now on could leave the stamp as it is: the
// file's last change lies within its file system's time step of now (on
// Linux, the coarse clock's tick where the file system keeps fine times;
// 2 s wherever the step is not known, FUSE and network file systems
// among them).  Then only the content itself can tell.
bool stamp_may_hide_change(const unique_file &file, const file_stamp &stamp);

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
