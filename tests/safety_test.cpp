// The built cfgset on the names a deploy switches and a directory's
// shared temporary name: whatever happens, config.dat is the old or the
// new content in full, no config.$$$ is left, and the status says which.
// The links a hostile user plants are rows of run_table.h
// (run_rows_links.cpp); signals and exhausted resources have files of
// their own.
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

// Another program, which no lock keeps out, puts its own file under
// config.$$$ before the rename, or under config.dat right after it: the
// run tells that file from its own copy (by its inode, where the
// directory's lock reaches every writer), says so, and leaves the other's
// file where it put it.  strace holds the run after the call that opens
// the window.
struct taken_name_case : cases::named {
    const char *inject; // strace's -e inject=
    const char *file;   // the file switched
    const char *why;    // what the run says of it
};

const taken_name_case TAKEN_NAMES[] = {
    {"copy_before_the_rename", "fsync:delay_exit=1000000:when=1", "config.$$$",
     "is another writer's copy: the directory is shared without a shared lock"},
    {"file_after_the_rename", "renameat:delay_exit=1000000", "config.dat",
     "another writer shares the directory without a shared lock (config.dat is not this run's "
     "copy after the rename)"},
};

using TakenNameTest = testing::TestWithParam<taken_name_case>;

TEST_P(TakenNameTest, IsToldFromTheRunsOwnCopy)
{
    SKIP_ON_WINDOWS("strace");
    if (!have_command("strace"))
        GTEST_SKIP() << "no strace";
    const taken_name_case &c = GetParam();
    temp_dir dir;
    const std::string old = "support = \"A\"\r\n", other = "support = \"OTHER\"\r\n";
    write_file(dir / "config.dat", old);
    write_file(dir / "other", other);
    const fs::path name = dir / c.file;
    const bool after_rename = std::string(c.file) == "config.dat";
    std::atomic<bool> switched{false};
    std::thread other_program([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(after_rename ? read_file(name) != old : fs::exists(name)) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        switched = after_rename ? read_file(name) != old : fs::exists(name);
        if (switched)
            fs::rename(dir / "other", name);
    });
    // LeakSanitizer cannot work under ptrace.
    std::vector<std::string> argv = {"strace", "-f",
                                     "-o",     "/dev/null",
                                     "-E",     "ASAN_OPTIONS=detect_leaks=0",
                                     "-e",     "inject=" + std::string(c.inject)};
    for (const std::string &a : tool_command({dir.path().string(), "support", "B"}))
        argv.push_back(a);
    const run_result r = run_command(argv);
    other_program.join();
    ASSERT_TRUE(switched) << "the window never opened";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said(name.string(), c.why));
    EXPECT_EQ(read_file(dir / "config.dat"), after_rename ? other : old);
    if (after_rename)
        EXPECT_FALSE(has_temp(dir.path()));
    else
        EXPECT_EQ(read_file(name), other) << "the other's copy was removed";
}

INSTANTIATE_TEST_SUITE_P(Table, TakenNameTest, testing::ValuesIn(TAKEN_NAMES), cases::case_name);

} // namespace
