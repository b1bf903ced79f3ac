/*
 * Runs the tool under test as a child process and gives the tests what they compare: exit status,
 * signal, both output streams, peak memory, and the state of the folder it worked on. A blocking
 * run builds its command line, forks, applies the requested limits and identity in the child, then
 * execs while the parent drains the pipes and reaps the child. A background run shares the same
 * child setup but hands back a pid, which other helpers can freeze in the middle of a copy. The
 * remaining helpers make scratch folders and sample text, and adapt paths and output to a Windows
 * build.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

temp_dir::temp_dir()
{
    std::string templ = (fs::temp_directory_path() / "cfgset-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so templ holds the real name
    // afterwards.
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

temp_dir::~temp_dir()
{
    // Errors go into ec because a destructor that throws would end the whole test program.
    std::error_code ec;
    // Tests make entries read-only; root or not, removal must still work.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as the empty string, the same as an empty file.
std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Maps each path relative to dir to its mode, owner and content, so two snapshots compare equal
// only if none of these changed. A regular file of mode 0644 owned by root gives "33188 0:0 " and
// then its bytes; a link gives its target, and a directory has no content part.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        struct stat st {
        };
        // lstat describes a link itself, so a link replaced by a copy of its target shows up as a
        // change.
        lstat(e.path().c_str(), &st);
        std::string desc = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid) + " ";
        if (S_ISREG(st.st_mode))
            desc += read_file(e.path());
        else if (S_ISLNK(st.st_mode))
            desc += fs::read_symlink(e.path()).string();
        entries[e.path().lexically_relative(dir).string()] = desc;
    }
    return entries;
}

namespace
{

[[noreturn]] void exec_argv(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and static destructors inherited from the test program;
    // running them here would delete the shared tool copy the parent still uses.
    _exit(127);
}

void set_limit(int resource, long value)
{
    // Soft and hard limit are both set, so an unprivileged program cannot raise its limit again.
    const rlimit lim{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &lim);
}

// out and err of -1: the child keeps the test's own.
[[noreturn]] void child(const std::vector<std::string> &argv, const run_options &opt, int out,
                        int err)
{
    // The copy dup2 makes is not close-on-exec, unlike the descriptor it came from, so only the
    // standard stream survives the exec.
    if (out >= 0)
        dup2(out, STDOUT_FILENO);
    if (err >= 0)
        dup2(err, STDERR_FILENO);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
        _exit(126);
    // Runs that tests end by a signal leave no core behind.
    set_limit(RLIMIT_CORE, 0);
    if (opt.file_size_limit > 0) {
        // cfgset ignores SIGXFSZ itself; Wine, which runs cfgset.exe, not.
        if (windows_tool())
            signal(SIGXFSZ, SIG_IGN);
        set_limit(RLIMIT_FSIZE, opt.file_size_limit);
    }
    if (opt.open_files_limit > 0)
        set_limit(RLIMIT_NOFILE, opt.open_files_limit);
    if (opt.memory_limit > 0)
        set_limit(RLIMIT_AS, opt.memory_limit);
    // An ignored signal stays ignored across exec, and so does the blocked mask set below, which
    // is how the tool comes to inherit either one.
    if (opt.kept_signal != 0 && !opt.kept_blocked)
        signal(opt.kept_signal, SIG_IGN);
    if (opt.kept_signal != 0 && opt.kept_blocked) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, opt.kept_signal);
        sigprocmask(SIG_BLOCK, &one, nullptr);
    }
    // Groups go before the user: once setuid has given up root, setgroups and setgid would be
    // refused.
    if (opt.as_gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(opt.as_gid) != 0))
        _exit(126);
    if (opt.as_uid >= 0 && setuid(opt.as_uid) != 0)
        _exit(126);
    if (opt.close_standard_streams)
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
    exec_argv(argv);
}

double now_seconds()
{
    // The monotonic clock keeps a change of the system time from moving a deadline.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads both pipes until they close or the time is up.
bool drain(int out, int err, run_result &r, int timeout_seconds)
{
    const double deadline = now_seconds() + timeout_seconds;
    // Both pipes are watched together; reading one to its end first could hang if the child filled
    // the other and blocked on it.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string *dest[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        // Worked out anew on each pass, so the timeout covers the whole run and not each single
        // read.
        const int left_ms = static_cast<int>((deadline - now_seconds()) * 1000);
        if (left_ms <= 0 || poll(fds, 2, left_ms) <= 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                dest[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                // poll skips negative descriptors, so a closed pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

} // namespace

run_result run_command(const std::vector<std::string> &argv, const run_options &opt)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0)
        child(argv, opt, out[1], err[1]);
    // The parent must drop its write ends, or the pipes would never reach end of file and drain
    // would wait out the full timeout.
    close(out[1]);
    close(err[1]);
    run_result r;
    const bool finished = drain(out[0], err[0], r, opt.timeout_seconds);
    if (!finished)
        kill(pid, SIGKILL);
    close(out[0]);
    close(err[0]);
    int status = 0;
    rusage ru{};
    // wait4 reaps the child and also gives the resource use of this one process.
    wait4(pid, &status, 0, &ru);
    r.max_rss_kib = ru.ru_maxrss;
    // A run killed for taking too long keeps the default status and signal, so the harness's own
    // SIGKILL is not mistaken for the tool's end.
    if (finished && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (finished && WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

std::vector<std::string> tool_command(const std::vector<std::string> &args)
{
    std::vector<std::string> argv;
    if (const char *launcher = std::getenv("CFGSET_LAUNCHER"); launcher != nullptr && *launcher)
        argv.push_back(launcher);
    // An empty variable counts as unset, here and for the launcher.
    const char *exe = std::getenv("CFGSET_EXE");
    // Absolute: some tests run the tool in a directory of their own.
    argv.push_back(fs::absolute(exe != nullptr && *exe ? exe : CFGSET_BIN).string());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool windows_tool()
{
    const char *w = std::getenv("CFGSET_WINDOWS");
    return w != nullptr && *w != '\0' && std::string(w) != "0";
}

std::string tool_path(const fs::path &p)
{
    if (!windows_tool())
        return p.string();
    const char *style_env = std::getenv("CFGSET_PATH_STYLE");
    const std::string style = style_env != nullptr ? style_env : "";
    const bool doubled = style == "double" || style == "double_unc";
    const std::string sep = doubled ? "\\\\" : "\\";
    // The leading slash becomes the first separator: /tmp/a turns into Z:\tmp\a, or Z:\\tmp\\a
    // when doubled.
    std::string out = "Z:";
    for (char c : fs::absolute(p).string())
        out += c == '/' ? sep : std::string(1, c);
    if (style == "trailing")
        out += sep;
    if (style == "long")
        return "\\\\?\\" + out;
    if (style == "device")
        return "\\\\.\\" + out;
    // The same folder through the share that scripts/windows makes of "/"
    // in Wine's prefix (dosdevices/unc/cfgset-test/root).
    std::string shared = "cfgset-test" + sep + "root" + out.substr(2);
    // The share name took the place of the two characters "Z:", so /tmp/a gives
    // \\cfgset-test\root\tmp\a here.
    if (style == "unc")
        return "\\\\" + shared;
    if (style == "double_unc")
        return "\\\\\\\\" + shared;
    if (style == "long_unc")
        return "\\\\?\\UNC\\" + shared;
    if (style == "slash_unc") {
        std::replace(shared.begin(), shared.end(), '\\', '/');
        return "//" + shared;
    }
    return out;
}

// A Windows console program ends its lines in CR LF.
static void strip_console_cr(std::string &text)
{
    std::string out;
    // Only a CR directly before an LF is dropped; a lone one stays, so "a\r\r\n" becomes "a\r\n".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    text = out;
}

// A run as another user needs a binary that user may reach, and a
// checkout under root's own home (0700) is not: such runs take a copy in
// a directory of its own, removed when the tests end.
struct reachable_copy {
    fs::path dir;
    std::string tool;
    // tool starts as the original path and changes only once the copy is in place and executable,
    // so a failed step falls back to the original. The chmod is needed because mkdtemp makes the
    // folder 0700.
    explicit reachable_copy(const std::string &from) : tool(from)
    {
        char name[] = "/tmp/cfgset-tool-XXXXXX";
        if (mkdtemp(name) == nullptr || chmod(name, 0755) != 0)
            return;
        dir = name;
        const fs::path to = dir / fs::path(from).filename();
        std::error_code ec;
        fs::copy_file(from, to, ec);
        if (!ec && chmod(to.c_str(), 0755) == 0)
            tool = to.string();
    }
    ~reachable_copy()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

std::vector<std::string> command_for(const std::vector<std::string> &args, const run_options &opt)
{
    std::vector<std::string> argv = tool_command(args);
    if (opt.as_uid >= 0) {
        // The tool stands just before its arguments, with or without a launcher: five words with
        // three arguments give index 1, four words give index 0.
        std::string &tool = argv[argv.size() - args.size() - 1];
        // Static, so the first such run makes the copy and later ones reuse it.
        static const reachable_copy copy(tool);
        tool = copy.tool;
    }
    return argv;
}

run_result run_cfgset(const std::vector<std::string> &args, const run_options &opt)
{
    run_result r = run_command(command_for(args, opt), opt);
    if (windows_tool()) {
        strip_console_cr(r.out);
        strip_console_cr(r.err);
    }
    return r;
}

// Returns without waiting; the caller has to reap the pid. The output files are opened before the
// fork, with the test's own rights and not those of as_uid.
pid_t spawn_cfgset(const std::vector<std::string> &args, const run_options &opt)
{
    const std::vector<std::string> argv = command_for(args, opt);
    const auto file = [](const fs::path &p) {
        return p.empty() ? -1 : open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    };
    const int out = file(opt.stdout_file), err = file(opt.stderr_file);
    const pid_t pid = fork();
    if (pid == 0)
        child(argv, opt, out, err);
    for (int fd : {out, err})
        if (fd >= 0)
            close(fd);
    return pid;
}

bool as_root()
{
    return geteuid() == 0;
}

std::string said(const std::string &file, const std::string &why)
{
    return "cfgset: " + file + ": " + why + "\n";
}

bool have_command(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A replaced file shows a new inode and one changed in place a new ctime; a missing file gives
// zeroes.
file_times times_of(const fs::path &p)
{
    struct stat st {
    };
    if (lstat(p.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_ctim};
}

bool has_temp(const fs::path &dir)
{
    // symlink_status does not follow links, so even a dangling link named config.$$$ counts.
    return fs::exists(fs::symlink_status(dir / "config.$$$"));
}

// WNOWAIT: the caller still waits for the run itself.
static bool has_ended(pid_t pid, int options)
{
    // Zeroed first, because waitid with WNOHANG also returns 0 when nothing has happened; si_pid
    // then stays 0 and does not match.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, options | WEXITED | WNOWAIT) == 0 &&
           info.si_pid == pid && info.si_code != CLD_STOPPED;
}

// Returns true with the run stopped and config.$$$ present, holding at least the given number of
// bytes when last measured; the caller then has to continue or kill it. False means the run ended,
// got past the copy, or 20 seconds went by.
bool stop_while_copying(pid_t pid, const fs::path &dir, std::uintmax_t copied)
{
    const double deadline = now_seconds() + 20;
    while (now_seconds() < deadline) {
        std::error_code ec;
        // The check of ec matters: on failure file_size returns the largest value, which would
        // pass the comparison.
        if (has_temp(dir) && (copied == 0 || fs::file_size(dir / "config.$$$", ec) >= copied) &&
            !ec) {
            kill(pid, SIGSTOP);
            // Once it has stopped, the run may have renamed the file after
            // the look; then it is let go.
            if (!has_ended(pid, WSTOPPED) && has_temp(dir))
                return true;
            kill(pid, SIGCONT);
            return false;
        }
        if (has_ended(pid, WNOHANG))
            return false;
        usleep(50);
    }
    return false;
}

std::string large_config(std::size_t size)
{
    std::string text = "support \"C:/OLD\"\r\n";
    const std::string filler = "; a line of filler text, long enough to make the file large\r\n";
    text.reserve(size + filler.size());
    while (text.size() < size)
        text += filler;
    return text;
}

std::vector<std::string> field_items(const std::string &text, const std::string &key)
{
    // The key counts only at the start of a line, either the first or one after a line feed.
    const std::size_t at = text.rfind(key, 0) == 0 ? 0 : text.find("\n" + key) + 1;
    const std::size_t open = text.find('"', at) + 1;
    const std::string field = text.substr(open, text.find('"', open) - open);
    std::vector<std::string> items;
    if (field.empty())
        return items;
    for (std::size_t from = 0;;) {
        const std::size_t comma = field.find(',', from);
        // For "A,B" this takes A, then B; with no comma left the length runs past the end and
        // substr cuts it there. Two commas in a row give an empty item, while an empty field gives
        // no items.
        items.push_back(field.substr(from, comma - from));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

void expect_quiet_success(const run_result &r, const fs::path &dir)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(has_temp(dir));
}

pid_t child_of(pid_t pid)
{
    // The kernel lists child pids here separated by spaces; the first is taken, and 0 stands for
    // none or an unreadable list.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    return in >> child ? child : 0;
}
