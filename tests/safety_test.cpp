// The built cfgset against a hostile user and a hostile system: planted
// and switched links, a shared temporary name, signals, exhausted
// resources.  Whatever happens, config.dat is the old or the new
// content in full, no config.$$$ is left, and the status says which.
#include "harness.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Another user, for links and files that are not the caller's.
constexpr uid_t OTHER_USER = 1234;

void link_owned_by(const fs::path &target, const fs::path &link, uid_t owner)
{
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
}

// Set-ups after which a run must refuse, change nothing and say why.
struct refused_case : cases::named {
    void (*setup)(const fs::path &top);
    std::string dir; // the directory argument, below top; "" stays empty
    std::string key, value;
    int status;
    std::string message;
    bool needs_root = false;
};

void link_to_temp_elsewhere(const fs::path &top)
{
    fs::create_directories(top / "real");
    fs::create_directories(top / "app");
    write_file(top / "real" / "config.$$$", SAMPLE);
    fs::create_symlink("../real/config.$$$", top / "app" / "config.dat");
}

void link_to_temp_beside(const fs::path &top)
{
    fs::create_directories(top / "app");
    write_file(top / "app" / "config.$$$", SAMPLE);
    fs::create_symlink("config.$$$", top / "app" / "config.dat");
}

// Where the file system folds case, CONFIG.$$$ is the directory's
// config.$$$; the name alone must tell, whatever the inode numbers say.
void link_to_temp_in_capitals(const fs::path &top)
{
    fs::create_directories(top / "app");
    write_file(top / "app" / "CONFIG.$$$", SAMPLE);
    fs::create_symlink("CONFIG.$$$", top / "app" / "config.dat");
}

void foreign_link_to_root_file(const fs::path &top)
{
    fs::create_directories(top / "app");
    write_file(top / "passwd", "root:x:0:0::/root:/bin/sh\n");
    link_owned_by(top / "passwd", top / "app" / "config.dat", OTHER_USER);
}

void foreign_link_on_the_way(const fs::path &top)
{
    fs::create_directories(top / "etc");
    write_file(top / "etc" / "config.dat", SAMPLE);
    link_owned_by("etc", top / "app", OTHER_USER);
}

void sample_in_app(const fs::path &top)
{
    fs::create_directories(top / "app");
    write_file(top / "app" / "config.dat", SAMPLE);
}

const std::string NAMES_TEMP = "is config.$$$ itself, which the update would overwrite";
const std::string FOREIGN = "not following a link owned by another user";

const refused_case REFUSED_CASES[] = {
    {"link_to_a_temp_name_elsewhere", link_to_temp_elsewhere, "app", "cdestar", "A", 1,
     said("app/config.dat", NAMES_TEMP)},
    {"link_to_the_temp_name_beside", link_to_temp_beside, "app", "support", "V", 1,
     said("app/config.dat", NAMES_TEMP)},
    {"link_to_the_temp_name_in_capitals", link_to_temp_in_capitals, "app", "support", "V", 1,
     said("app/config.dat", NAMES_TEMP)},
    {"foreign_link_to_a_root_file", foreign_link_to_root_file, "app", "support", "V", 1,
     said("app/config.dat", FOREIGN), true},
    {"foreign_link_on_the_way", foreign_link_on_the_way, "app", "support", "V", 1,
     said("app/config.dat", FOREIGN), true},
    {"empty_directory_argument", sample_in_app, "", "support", "V", 2,
     said("directory", "is empty, which names no directory")},
};

using RefusedTest = testing::TestWithParam<refused_case>;

TEST_P(RefusedTest, ChangesNothingAndSaysWhy)
{
    const refused_case &c = GetParam();
    SKIP_ON_WINDOWS("under Wine a symbolic link is not seen as one");
    if (c.needs_root && !as_root())
        GTEST_SKIP() << "only root can give a link to another user";
    temp_dir top;
    c.setup(top.path());
    const auto before = snapshot(top.path());
    run_options opt;
    opt.cwd = top.path();
    const run_result r = run_cfgset({c.dir, c.key, c.value}, opt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(snapshot(top.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedTest, testing::ValuesIn(REFUSED_CASES), cases::case_name);

// The kernel's rule: a link may come from the file's own owner.
TEST(LinkOwner, LinkOfTheFilesOwnerIsFollowed)
{
    SKIP_ON_WINDOWS("POSIX owners");
    if (!as_root())
        GTEST_SKIP() << "only root can give files to another user";
    temp_dir top;
    write_file(top / "theirs.dat", SAMPLE);
    ASSERT_EQ(chown((top / "theirs.dat").c_str(), OTHER_USER, OTHER_USER), 0);
    fs::create_directories(top / "app");
    link_owned_by(top / "theirs.dat", top / "app" / "config.dat", OTHER_USER);
    expect_quiet_success(run_cfgset({(top / "app").string(), "support", "V"}), top.path());
    EXPECT_NE(read_file(top / "theirs.dat").find("support = \"V\""), std::string::npos);
}

// "\" is an ordinary character of a name a link holds: only the name the
// tool builds from DIR has it as a separator.
TEST(LinkTarget, BackslashInItIsPartOfTheName)
{
    SKIP_ON_WINDOWS("\\ is a separator on Windows");
    temp_dir top;
    write_file(top / "real\\cfg.dat", SAMPLE);
    write_file(top / "real\\config.$$$", "unrelated\n");
    fs::create_symlink("real\\cfg.dat", top / "config.dat");
    expect_quiet_success(run_cfgset({top.path().string(), "support", "V"}), top.path());
    EXPECT_NE(read_file(top / "real\\cfg.dat").find("support = \"V\""), std::string::npos);
    EXPECT_EQ(read_file(top / "real\\config.$$$"), "unrelated\n");
    EXPECT_TRUE(fs::is_symlink(top / "config.dat"));
}

// A DIR longer than PATH_MAX still names a directory; the tool walks it
// one name at a time.
TEST(LongDirectory, BeyondPathMaxIsUpdated)
{
    SKIP_ON_WINDOWS("Windows names are limited otherwise");
    temp_dir top;
    const std::string part(250, 'd');
    std::string dir = top.path().string();
    int at = open(dir.c_str(), O_PATH | O_DIRECTORY);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(mkdirat(at, part.c_str(), 0755), 0);
        const int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY);
        close(at);
        at = next;
        dir += "/" + part;
    }
    const int fd = openat(at, "config.dat", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, SAMPLE.data(), SAMPLE.size()), static_cast<ssize_t>(SAMPLE.size()));
    close(fd);
    const run_result r = run_cfgset({dir, "support", "V"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text(SAMPLE.size() + 16, '\0');
    const int back = openat(at, "config.dat", O_RDONLY);
    text.resize(static_cast<std::size_t>(read(back, text.data(), text.size())));
    close(back);
    EXPECT_NE(text.find("support = \"V\""), std::string::npos) << text;
    EXPECT_NE(faccessat(at, "config.$$$", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    close(at);
    // std::filesystem cannot remove what lies beyond PATH_MAX; rm can.
    run_command({"rm", "-rf", (top / part).string()});
}

// Two runs on two files of one directory share its config.$$$: the second
// must wait for the first, not take the name from under it.
TEST(SharedTempName, RunsOnOneDirectoryWaitForEachOther)
{
    SKIP_ON_WINDOWS("under Wine a symbolic link is not seen as one");
    temp_dir top;
    fs::create_directories(top / "shared");
    fs::create_directories(top / "other");
    const std::string big = large_config(64 << 20);
    write_file(top / "shared" / "config.dat", big);
    write_file(top / "shared" / "user.dat", SAMPLE);
    fs::create_symlink("../shared/user.dat", top / "other" / "config.dat");
    const pid_t first = spawn_cfgset({(top / "shared").string(), "support", "FIRST"});
    ASSERT_TRUE(stop_while_copying(first, top / "shared"));
    const run_result second = [&] {
        std::atomic<bool> done{false};
        run_result r;
        std::thread t([&] {
            r = run_cfgset({(top / "other").string(), "support", "SECOND"});
            done = true;
        });
        usleep(300 * 1000);
        EXPECT_FALSE(done) << "the second run did not wait for the first";
        kill(first, SIGCONT);
        t.join();
        return r;
    }();
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expect_quiet_success(second, top / "shared");
    std::string want = big;
    want.replace(0, std::string("support \"C:/OLD\"").size(), "support \"FIRST\"");
    EXPECT_TRUE(read_file(top / "shared" / "config.dat") == want);
    EXPECT_NE(read_file(top / "shared" / "user.dat").find("support = \"SECOND\""),
              std::string::npos);
}

// A deploy link switched back and forth while runs go on: each run
// updates one whole file, the one its name led to when it began.
struct switched_case : cases::named {
    const char *link;     // the link that is switched, below the top
    const char *argument; // the directory the runs are given
    const char *v1;       // what the link names in turn
    const char *v2;
};

const switched_case SWITCHED_CASES[] = {
    {"directory_link", "current", "current", "v1", "v2"},
    {"config_link", "app/config.dat", "app", "../v1/config.dat", "../v2/config.dat"},
};

using SwitchedLinkTest = testing::TestWithParam<switched_case>;

TEST_P(SwitchedLinkTest, EachRunUpdatesTheFileItsNameLedTo)
{
    const switched_case &c = GetParam();
    SKIP_ON_WINDOWS("under Wine a symbolic link is not seen as one");
    constexpr int RUNS = 150;
    temp_dir top;
    for (const char *v : {"v1", "v2"}) {
        fs::create_directories(top / v);
        write_file(top / v / "config.dat", "origin  \"" + std::string(v) +
                                               "\"\r\ncdestar \"\"\r\n" + large_config(1 << 20));
    }
    fs::create_directories(top / "app");
    const fs::path link = top / c.link;
    fs::create_symlink(c.v1, link);
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        const fs::path next = link.string() + ".next";
        for (int i = 0; !stop; ++i) {
            fs::remove(next);
            fs::create_symlink(i % 2 ? c.v1 : c.v2, next);
            fs::rename(next, link);
        }
    });
    int failures = 0;
    for (int i = 0; i < RUNS; ++i)
        failures +=
            run_cfgset({(top / c.argument).string(), "cdestar", "V" + std::to_string(i)}).status !=
            0;
    stop = true;
    switcher.join();
    EXPECT_EQ(failures, 0);
    int listed = 0;
    for (const char *v : {"v1", "v2"}) {
        const std::string text = read_file(top / v / "config.dat");
        EXPECT_EQ(text.rfind("origin  \"" + std::string(v) + "\"\r\n", 0), 0u) << v;
        listed += static_cast<int>(field_items(text, "cdestar").size());
        EXPECT_FALSE(has_temp(top / v));
    }
    EXPECT_EQ(listed, RUNS) << "an update was lost or written twice";
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchedLinkTest, testing::ValuesIn(SWITCHED_CASES),
                         cases::case_name);

// A run caught while copying: its pid, the file as it was.
pid_t caught_copying(const temp_dir &dir, const std::string &big, const run_options &opt = {})
{
    write_file(dir / "config.dat", big);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t pid = spawn_cfgset({dir.path().string(), "support", "V"}, opt);
        if (stop_while_copying(pid, dir.path()))
            return pid;
        waitpid(pid, nullptr, 0);
        write_file(dir / "config.dat", big);
    }
    return -1;
}

std::string signal_name(int sig)
{
    if (sig >= SIGRTMIN)
        return "RTMIN_" + std::to_string(sig - SIGRTMIN);
    return sigabbrev_np(sig);
}

// A signal that ends the run mid-copy takes config.$$$ with it, and the
// caller still sees the run ended by that signal: those from outside,
// which the run holds back until the next block, and those of a fault,
// which it catches.
using SignalTest = testing::TestWithParam<int>;

TEST_P(SignalTest, MidCopyRemovesTheTemporaryFile)
{
    SKIP_ON_WINDOWS("POSIX signals");
    const int sig = GetParam();
    temp_dir dir;
    const std::string big = large_config(64 << 20);
    const pid_t pid = caught_copying(dir, big);
    ASSERT_GT(pid, 0) << "no run could be caught while copying";
    kill(pid, sig);
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(has_temp(dir.path()));
    EXPECT_TRUE(read_file(dir / "config.dat") == big);
}

// Not SIGPIPE, which the run ignores: a reader gone is a write that fails
// (ClosedPipeTest).
INSTANTIATE_TEST_SUITE_P(Fatal, SignalTest,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGXCPU, SIGPWR, SIGTRAP, SIGRTMIN + 3, SIGSEGV,
                                         SIGABRT, SIGBUS),
                         [](const auto &info) { return signal_name(info.param); });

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

// The kernel's word for where pid sleeps: a full pipe's writer.
bool waits_in_pipe_write(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(in, where);
    return where.find("pipe_write") != std::string::npos;
}

// A diff into a reader that never reads keeps the run in its write until
// the signal comes: the signal still ends it at once, config.$$$ and the
// backup made for the rename go with it, and config.dat stays as it was.
struct blocked_diff_case {
    int sig;
    bool backup;
};

class SignalInBlockedDiff : public testing::TestWithParam<blocked_diff_case>
{
};

TEST_P(SignalInBlockedDiff, EndsTheRunAndLeavesNothing)
{
    SKIP_ON_WINDOWS("POSIX signals and FIFOs");
    const blocked_diff_case c = GetParam();
    temp_dir dir;
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += "support = \"C:/OLD/" + std::to_string(i) + "\"\r\n";
    write_file(dir / "config.dat", big);
    const fs::path fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened, never read: the diff fills the pipe and the write waits.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    run_options opt;
    opt.stdout_file = fifo;
    std::vector<std::string> args = {"--diff"};
    if (c.backup)
        args.push_back("--backup=config.bak");
    args.insert(args.end(), {dir.path().string(), "support", "NEW"});
    const pid_t pid = spawn_cfgset(args, opt);
    ASSERT_GT(pid, 0);
    const bool blocked = wait_until([&] { return waits_in_pipe_write(pid); }, 30);
    kill(pid, c.sig);
    int status = 0;
    const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(reader);
    ASSERT_TRUE(blocked) << "the run never waited on its stdout";
    EXPECT_TRUE(ended) << "the signal did not end a run waiting on its stdout";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_FALSE(has_temp(dir.path()));
    EXPECT_FALSE(fs::exists(dir / "config.bak"));
    EXPECT_TRUE(read_file(dir / "config.dat") == big);
}

INSTANTIATE_TEST_SUITE_P(
    Held, SignalInBlockedDiff,
    testing::Values(blocked_diff_case{SIGTERM, false}, blocked_diff_case{SIGINT, false},
                    blocked_diff_case{SIGTERM, true}, blocked_diff_case{SIGHUP, true}),
    [](const auto &info) {
        return signal_name(info.param.sig) + (info.param.backup ? "_with_backup" : "");
    });

// The pid of the one child of pid, once it has one.
pid_t child_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    return in >> child ? child : 0;
}

// A signal that comes once --backup's file is made, before the rename,
// ends the run with config.dat as it was: the backup goes with config.$$$.
// strace holds the run in the backup's linkat for the signal to come.
TEST(SignalAfterBackup, TakesTheBackupWithIt)
{
    SKIP_ON_WINDOWS("POSIX signals");
    if (!have_command("strace"))
        GTEST_SKIP() << "no strace";
    temp_dir dir;
    const std::string old = "support = \"A\"\r\n";
    write_file(dir / "config.dat", old);
    std::vector<std::string> argv = {
        "strace", "-f",           "-o", "/dev/null",
        "-e",     "trace=linkat", "-e", "inject=linkat:delay_exit=1000000"};
    for (const std::string &a :
         tool_command({"--backup=config.bak", dir.path().string(), "support", "B"}))
        argv.push_back(a);
    const pid_t tracer = fork();
    if (tracer == 0) {
        std::vector<char *> args;
        args.reserve(argv.size() + 1);
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ASSERT_GT(tracer, 0);
    pid_t run = 0;
    const bool made = wait_until(
        [&] { return (run = child_of(tracer)) > 0 && fs::exists(dir / "config.bak"); }, 30);
    if (made)
        kill(run, SIGTERM);
    int status = 0;
    waitpid(tracer, &status, 0);
    ASSERT_TRUE(made) << "the backup was never made";
    EXPECT_FALSE(fs::exists(dir / "config.bak"));
    EXPECT_FALSE(has_temp(dir.path()));
    EXPECT_EQ(read_file(dir / "config.dat"), old);
}

// A signal the caller ignores or blocks is not the run's to act on: the
// run goes on to its end, and a blocked one is still pending after it.
using KeptSignalTest = testing::TestWithParam<bool>;

TEST_P(KeptSignalTest, RunGoesOnToItsEnd)
{
    SKIP_ON_WINDOWS("POSIX signals");
    temp_dir dir;
    run_options opt;
    opt.kept_signal = SIGTERM;
    opt.kept_blocked = GetParam();
    const pid_t pid = caught_copying(dir, large_config(64 << 20), opt);
    ASSERT_GT(pid, 0) << "no run could be caught while copying";
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(has_temp(dir.path()));
    EXPECT_EQ(read_file(dir / "config.dat").rfind("support \"V\"\r\n", 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Caller, KeptSignalTest, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "blocked" : "ignored"; });

// Real exhaustion is a failure to report, never "nothing to do".
TEST(Exhaustion, TooFewDescriptorsIsAFailure)
{
    SKIP_ON_WINDOWS("RLIMIT_NOFILE of Wine itself");
    int refused = 0;
    for (long limit = 3; limit <= 12; ++limit) {
        temp_dir dir;
        write_file(dir / "config.dat", SAMPLE);
        run_options opt;
        opt.open_files_limit = limit;
        const run_result r = run_cfgset({dir.path().string(), "support", "V"}, opt);
        const std::string text = read_file(dir / "config.dat");
        // Too few for the dynamic loader: the tool never started.
        if (r.status == 127) {
            EXPECT_EQ(text, SAMPLE);
            continue;
        }
        if (r.status == 1) {
            ++refused;
            EXPECT_EQ(text, SAMPLE) << limit;
            EXPECT_NE(r.err.find(": Too many open files\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << limit << ": " << r.err;
            EXPECT_NE(text.find("support = \"V\""), std::string::npos) << limit;
        }
        EXPECT_FALSE(has_temp(dir.path())) << limit;
    }
    EXPECT_GT(refused, 0);
}

// A selected line is gathered whole: one larger than the memory the run
// may have ends it with config.$$$ (made at the bare LF before) removed.
TEST(Exhaustion, NoMemoryForALineIsAFailure)
{
    SKIP_ON_WINDOWS("RLIMIT_AS of Wine itself");
#ifdef CFGSET_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
    temp_dir dir;
    const std::string text = "bare\nsupport = \"" + std::string(48 << 20, 'x') + "\"\r\n";
    write_file(dir / "config.dat", text);
    run_options opt;
    opt.memory_limit = 32 << 20;
    const run_result r = run_cfgset({dir.path().string(), "support", "V"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said("memory", "Cannot allocate memory"));
    EXPECT_EQ(read_file(dir / "config.dat"), text);
    EXPECT_FALSE(has_temp(dir.path()));
}

// A file system out of inodes cannot take config.$$$.
TEST(Exhaustion, NoInodeForTheCopyIsAFailure)
{
    SKIP_ON_WINDOWS("a tmpfs of Linux");
    if (!as_root())
        GTEST_SKIP() << "mounting a tmpfs takes root";
    temp_dir dir;
    // Two inodes: the root of the mount and config.dat.
    if (mount("cfgset-test", dir.path().c_str(), "tmpfs", 0, "size=1m,nr_inodes=2") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    write_file(dir / "config.dat", SAMPLE);
    const run_result r = run_cfgset({dir.path().string(), "support", "V"});
    const std::string text = read_file(dir / "config.dat");
    const bool temp_left = has_temp(dir.path());
    umount(dir.path().c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said(dir.path().string() + "/config.$$$", "No space left on device"));
    EXPECT_EQ(text, SAMPLE);
    EXPECT_FALSE(temp_left);
}

// Another program holds a lease on config.dat that even an open for
// reading breaks: the tool does not wait for it to let go, and says why it
// did nothing.  (A read lease no longer stands in the way: the tool opens
// the file for reading only.)
TEST(Exhaustion, LeaseHeldByAnotherIsAFailure)
{
    SKIP_ON_WINDOWS("Linux leases");
    temp_dir dir;
    write_file(dir / "config.dat", SAMPLE);
    const int fd = open((dir / "config.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The lease break is announced to its holder with SIGIO.
    const auto old_handler = signal(SIGIO, SIG_IGN);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        close(fd);
        signal(SIGIO, old_handler);
        GTEST_SKIP() << "no leases here: " << std::strerror(errno);
    }
    const run_result r = run_cfgset({dir.path().string(), "support", "V"});
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    signal(SIGIO, old_handler);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said(dir.path().string() + "/config.dat", "Resource temporarily unavailable"));
    EXPECT_EQ(read_file(dir / "config.dat"), SAMPLE);
    EXPECT_FALSE(has_temp(dir.path()));
}

// Where nothing may be removed, a failed run cannot take config.$$$ away,
// and says that it left it.
TEST(Rollback, ATemporaryFileThatCannotBeRemovedIsReported)
{
    SKIP_ON_WINDOWS("append-only directories of Linux");
    if (!as_root() || !have_command("chattr"))
        GTEST_SKIP() << "chattr +a takes root";
    // An append-only directory the caller may not read: its flags cannot
    // be asked, so the run finds out only when the rename and the removal
    // fail.  (One it may read is skipped not-permitted: PredictTest.)
    temp_dir top;
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path d = top / "d";
    fs::create_directories(d);
    write_file(d / "config.dat", SAMPLE);
    ASSERT_EQ(chown((d / "config.dat").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(d.c_str(), 0300), 0);
    if (run_command({"chattr", "+a", d.string()}).status != 0)
        GTEST_SKIP() << "no append-only directories on this file system";
    run_options opt;
    opt.as_uid = 65534;
    opt.as_gid = 65534;
    const run_result r = run_cfgset({d.string(), "support", "V"}, opt);
    const bool left = has_temp(d);
    const std::string text = read_file(d / "config.dat");
    run_command({"chattr", "-a", d.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said(d.string() + "/config.$$$",
                          "Operation not permitted; config.$$$ was left: Operation not permitted"));
    EXPECT_EQ(text, SAMPLE);
    EXPECT_TRUE(left);
}

} // namespace
