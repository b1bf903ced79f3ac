// The backup beside a run that a fault signal from outside ends: strace
// holds the run right after one call while the signal comes.
#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// A fault signal sent from outside is not held back, so it can come in the
// moments the held ones cannot: right after the backup's link, before its
// removal is armed, and right after the rename, before the removal is
// disarmed.  Either way the backup must match config.dat's fate: gone
// with the old content kept, kept once the new content is in place.
struct fault_signal_row {
    const char *name;
    const char *held_call; // strace holds the run right after this call
    int sig;
    bool replaced; // the call was the rename
};

class FaultSignalBackupTest : public testing::TestWithParam<fault_signal_row>
{
};

TEST_P(FaultSignalBackupTest, BackupMatchesTheFile)
{
    SKIP_ON_WINDOWS("POSIX signals");
    if (!have_command("strace"))
        GTEST_SKIP() << "no strace";
    const fault_signal_row &row = GetParam();
    temp_dir dir;
    const std::string old = "support = \"A\"\r\n";
    const std::string changed = "support = \"B\"\r\n";
    write_file(dir / "config.dat", old);
    const std::string call = row.held_call;
    // LeakSanitizer cannot work under ptrace.
    std::vector<std::string> argv = {"strace", "-f",
                                     "-o",     "/dev/null",
                                     "-E",     "ASAN_OPTIONS=detect_leaks=0",
                                     "-e",     "trace=" + call,
                                     "-e",     "inject=" + call + ":delay_exit=1000000"};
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
    const bool held = wait_until(
        [&] {
            if ((run = child_of(tracer)) <= 0 || !fs::exists(dir / "config.bak"))
                return false;
            return !row.replaced || read_file(dir / "config.dat") == changed;
        },
        30);
    if (held)
        kill(run, row.sig);
    int status = 0;
    waitpid(tracer, &status, 0);
    ASSERT_TRUE(held) << "the run was never held after " << call;
    EXPECT_FALSE(has_temp(dir.path()));
    if (row.replaced) {
        EXPECT_EQ(read_file(dir / "config.dat"), changed);
        ASSERT_TRUE(fs::exists(dir / "config.bak")) << "the old content is lost";
        EXPECT_EQ(read_file(dir / "config.bak"), old);
    } else {
        EXPECT_EQ(read_file(dir / "config.dat"), old);
        EXPECT_FALSE(fs::exists(dir / "config.bak"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outside, FaultSignalBackupTest,
    testing::Values(fault_signal_row{"term_after_link", "linkat", SIGTERM, false},
                    fault_signal_row{"segv_after_link", "linkat", SIGSEGV, false},
                    fault_signal_row{"abrt_after_link", "linkat", SIGABRT, false},
                    fault_signal_row{"term_after_rename", "renameat", SIGTERM, true},
                    fault_signal_row{"segv_after_rename", "renameat", SIGSEGV, true},
                    fault_signal_row{"abrt_after_rename", "renameat", SIGABRT, true}),
    [](const testing::TestParamInfo<fault_signal_row> &info) {
        return std::string(info.param.name);
    });

} // namespace
