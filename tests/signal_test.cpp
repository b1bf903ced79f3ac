// The built cfgset ended by a signal, mid-copy, in a blocked write or
// after its backup, and a signal its caller keeps from it: config.dat is
// the old content in full and nothing is left, or the run goes on.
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

// SIGPIPE and SIGXFSZ sent from outside too: a reader gone and a write
// past the file size limit are writes that fail (ClosedPipeTest,
// WriteFailure), not signals that come.
INSTANTIATE_TEST_SUITE_P(Fatal, SignalTest,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGXCPU, SIGPWR, SIGTRAP, SIGRTMIN + 3, SIGPIPE,
                                         SIGXFSZ, SIGSEGV, SIGABRT, SIGBUS),
                         [](const auto &info) { return signal_name(info.param); });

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

} // namespace
