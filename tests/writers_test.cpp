// A writer the lock does not keep out: a program that appends to
// config.dat in place, as a log writer would, while runs replace it.
// Where the run holds a read lease, the writer's open is noticed and the
// run stops; an open during the rename itself, whose line goes to the file
// put aside, is said.  No line is lost to a run that says changed.
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

// Whether this file system and this user may hold a read lease.
bool leases_here(const fs::path &file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto old_handler = signal(SIGIO, SIG_IGN);
    const bool ok = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (ok)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    signal(SIGIO, old_handler);
    return ok;
}

TEST(InPlaceWriter, NoAppendedLineIsLost)
{
    SKIP_ON_WINDOWS("Linux leases");
    temp_dir dir;
    const fs::path config = dir / "config.dat";
    write_file(config, SAMPLE);
    if (!leases_here(config))
        GTEST_SKIP() << "no read lease can be had here";
    std::atomic<bool> stop{false};
    int appended = 0;
    std::thread writer([&] {
        while (!stop) {
            const int fd = open(config.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const std::string line = "; appended " + std::to_string(appended) + "\r\n";
            if (fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
                ++appended;
            close(fd);
            usleep(1000);
        }
    });
    int changed = 0, said_lost = 0;
    const std::string meanwhile =
        "opened for writing by another program during the rename, whose write is lost";
    for (int i = 0; i < 60; ++i) {
        const run_result r = run_cfgset({dir.path().string(), "support", "V" + std::to_string(i)});
        if (r.status == 0) {
            ++changed;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        if (r.err.rfind("cfgset: " + config.string() + ": " + meanwhile, 0) == 0)
            ++said_lost;
        else
            EXPECT_EQ(r.err, said(config.string(), "changed while being read"));
    }
    stop = true;
    writer.join();
    const std::string text = read_file(config);
    int lost = 0;
    for (int n = 0; n < appended; ++n)
        lost += text.find("; appended " + std::to_string(n) + "\r\n") == std::string::npos;
    EXPECT_LE(lost, said_lost) << changed << " of 60 runs said changed, " << said_lost
                               << " that a line was lost; " << appended << " lines appended";
    EXPECT_FALSE(has_temp(dir.path()));
}

// An open for writing while the run is inside the rename (strace holds it
// there): config.dat is this run's copy and its edit is made, and the
// line the other program writes to the file put aside is said to be lost.
TEST(InPlaceWriter, OpenDuringTheRenameIsSaid)
{
    SKIP_ON_WINDOWS("Linux leases");
    if (!have_command("strace"))
        GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    const fs::path config = dir / "config.dat";
    write_file(config, "support = \"A\"\r\n");
    if (!leases_here(config))
        GTEST_SKIP() << "no read lease can be had here";
    const fs::path log = dir / "strace.log";
    // LeakSanitizer cannot work under ptrace.
    std::vector<std::string> argv = {
        "strace",         "-E", "ASAN_OPTIONS=detect_leaks=0",        "-o", log.string(), "-e",
        "trace=renameat", "-e", "inject=renameat:delay_enter=2000000"};
    for (const std::string &a : tool_command({"--porcelain", dir.path().string(), "support", "B"}))
        argv.push_back(a);
    run_result r;
    std::thread run([&] { r = run_command(argv); });
    bool in_rename = false;
    for (int i = 0; i < 3000 && !in_rename; ++i) {
        in_rename = fs::exists(log) && read_file(log).find("renameat(") != std::string::npos;
        if (!in_rename)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (in_rename) {
        // Waits in the kernel until the run lets its lease go, after the rename.
        const int fd = open(config.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, "; appended\r\n", 12), 12);
        close(fd);
    }
    run.join();
    ASSERT_TRUE(in_rename) << "the run never reached the rename";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "failed\twrite-lost\tsupport\t1\treplaced\n");
    EXPECT_EQ(r.err, said(config.string(),
                          "opened for writing by another program during the rename, whose write "
                          "is lost (config.dat is updated; that write went to the file it "
                          "replaced)"));
    EXPECT_EQ(read_file(config), "support = \"B\"\r\n");
    EXPECT_FALSE(has_temp(dir.path()));
}

// A writer that has the file open when the run opens it, and appends and
// closes while the run waits to take its lease: the run goes on from what
// that writer left, and its line stays.
TEST(InPlaceWriter, OneThatClosesWhileTheLeaseIsWaitedForIsKept)
{
    SKIP_ON_WINDOWS("Linux leases");
    temp_dir dir;
    const fs::path config = dir / "config.dat";
    write_file(config, "support = \"A\"\r\n");
    if (!leases_here(config))
        GTEST_SKIP() << "no read lease can be had here";
    const int fd = open(config.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    run_result r;
    std::thread run([&] { r = run_cfgset({dir.path().string(), "support", "B"}); });
    // Within the run's naps for the lease, some 0.13 s in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(write(fd, "; appended\r\n", 12), 12);
    close(fd);
    run.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(config), "support = \"B\"\r\n; appended\r\n");
    EXPECT_FALSE(has_temp(dir.path()));
}

} // namespace
