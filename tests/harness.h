// harness.h - runs the built cfgset on real files in a fresh directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of a test.
class temp_dir
{
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

struct run_options {
    fs::path cwd;              // empty: the test's own
    long file_size_limit = 0;  // RLIMIT_FSIZE in bytes; 0: none
    long open_files_limit = 0; // RLIMIT_NOFILE; 0: as inherited
    long memory_limit = 0;     // RLIMIT_AS in bytes; 0: none
    int kept_signal = 0;       // the tool starts with this signal ignored, or blocked:
    bool kept_blocked = false; // the caller's to keep from it
    fs::path stderr_file;      // spawn_cfgset: where its stderr goes; empty: the test's own
    fs::path stdout_file;      // spawn_cfgset: the same for its stdout
    // A run that hangs is killed then; the wait ends as soon as the run
    // does, so the limit is generous for a loaded machine and for Wine.
    int timeout_seconds = 60;
    bool close_standard_streams = false; // the tool starts with fds 0, 1, 2 closed
    int as_uid = -1;                     // run as this user and group (root only)
    int as_gid = -1;
};

struct run_result {
    int status = -1; // exit status; -1 when killed or timed out
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
    long max_rss_kib = 0;
};

// The tool under test: the built binary, or CFGSET_EXE started through
// CFGSET_LAUNCHER (say, wine and cfgset.exe).
std::vector<std::string> tool_command(const std::vector<std::string> &args);

// Set (CFGSET_WINDOWS) when the tool is the Windows build: it is given
// paths in Windows form, and what only POSIX has is not tested.
bool windows_tool();

// Ends a test as skipped when the tool is the Windows build, saying why:
// what only POSIX has, or what Wine cannot show.
#define SKIP_ON_WINDOWS(why)                                                                       \
    if (!windows_tool()) {                                                                         \
    } else                                                                                         \
        GTEST_SKIP() << why

// A path as the tool is given it: on Windows as Z:\tmp\..., its separators
// doubled when CFGSET_PATH_STYLE is "double", with a separator at the end
// when it is "trailing"; behind a device or share prefix when it is
// "long" (\\?\Z:\tmp\...), "device" (\\.\Z:\tmp\...), "unc"
// (\\cfgset-test\root\tmp\..., a share that scripts/windows makes of "/"
// in Wine's prefix), "double_unc" (the same, every "\" doubled), "long_unc"
// (\\?\UNC\cfgset-test\root\tmp\...) or "slash_unc" (//cfgset-test/root/tmp/...).
std::string tool_path(const fs::path &p);

run_result run_cfgset(const std::vector<std::string> &args, const run_options &opt = {});
// Starts the tool without waiting for it; its output is not kept.
pid_t spawn_cfgset(const std::vector<std::string> &args, const run_options &opt = {});
run_result run_command(const std::vector<std::string> &argv, const run_options &opt = {});

std::string read_file(const fs::path &p);
void write_file(const fs::path &p, const std::string &bytes);

// Everything a directory holds: name, kind, mode and content of each
// entry, so that "left as it was" can be checked byte for byte.
std::map<std::string, std::string> snapshot(const fs::path &dir);

// Whether the tests run as root, who can give files away and mount.
bool as_root();

// A message of the tool: "cfgset: FILE: WHY" and a line end.
std::string said(const std::string &file, const std::string &why);

// Whether a program the test drives is on PATH.
bool have_command(const std::string &name);

// A file's inode and time of change: equal only if nothing wrote it or
// put another file in its place.
struct file_times {
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const file_times &o) const
    {
        return inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};
// lstat's; all zero when there is no such file.
file_times times_of(const fs::path &p);

// Whether dir holds a config.$$$ of any kind, a link included.
bool has_temp(const fs::path &dir);

// Stops a run once it has created config.$$$ and is copying into it (and
// has written at least copied bytes of it); false when the run ended
// before it could be caught.
bool stop_while_copying(pid_t pid, const fs::path &dir, std::uintmax_t copied = 0);

// A file of many lines, size bytes or a little more, headed by a support
// line: large enough that a run copying it can be caught midway.
std::string large_config(std::size_t size);

// A small config.dat with a line of each kind.
inline const std::string SAMPLE = "; settings\r\n"
                                  "support = \"C:/OLD/SUP\"\r\n"
                                  "cdlpath = \"C:/OLD/CDL\" ; library\r\n"
                                  "cdestar = \"A,B\"\r\n"
                                  "other   = \"x\"\r\n";

// The items of the first quoted field on the first line that begins with
// key, split at every comma: none for an empty field, "" for an empty item.
std::vector<std::string> field_items(const std::string &text, const std::string &key);

// The silent, successful end of a run: status 0, nothing said, no
// config.$$$ left in dir.
void expect_quiet_success(const run_result &r, const fs::path &dir);

// The pid of the one child of pid, once it has one.
pid_t child_of(pid_t pid);

// Polls cond every 10 ms for up to seconds: a loaded machine may be slow.
template <typename Cond> bool wait_until(Cond cond, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}
