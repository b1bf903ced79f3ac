// The wait for the directory's lock: a run holding it that is getting on,
// even with nothing to write, is waited for to the end; one that is
// stopped, or blocked writing its diff into a pipe nobody reads, is given
// up on after the patience.
#include "harness.h"

#include "cases.h"
#include "linux/lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

double seconds_since(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether something holds dir's flock, asked without waiting.
bool lock_is_held(const fs::path &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// Starts the tool with its stdout on a pipe that is never read.
pid_t spawn_into_pipe(const std::vector<std::string> &args, int &read_end)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const std::vector<std::string> argv = tool_command(args);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        std::vector<char *> v;
        v.reserve(argv.size() + 1);
        for (const std::string &a : argv)
            v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }
    close(fds[1]);
    read_end = fds[0];
    return pid;
}

// A holder caught with the lock held, and what is done to it meanwhile.
struct holder_case : cases::named {
    std::string modifier;  // in front of DIR; "" for none
    std::string value;     // the holder's for support
    std::string (*text)(); // config.dat, made only when the case runs
    bool into_pipe;        // stdout on a pipe nobody reads
    int run_ms_a_second;   // let run this long each second; 0: stays stopped
    int status;            // the waiter's
};

std::string large_file()
{
    return large_config(192 << 20);
}

std::string many_support_lines()
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "support \"C:/OLD\"\r\n";
    return text;
}

const holder_case HOLDER_CASES[] = {
    {"slow_run_with_nothing_to_change", "", "C:/OLD", large_file, false, 5, 0},
    {"stopped_run_with_nothing_to_change", "", "C:/OLD", large_file, false, 0, 1},
    {"run_blocked_writing_its_diff", "--diff", "NEW", many_support_lines, true, 1000, 1},
};

using HolderTest = testing::TestWithParam<holder_case>;

TEST_P(HolderTest, IsWaitedForWhileItGetsOn)
{
    const holder_case &c = GetParam();
    SKIP_ON_WINDOWS("flock and SIGSTOP");
    temp_dir top;
    const fs::path dir = top / "d";
    fs::create_directories(dir);
    write_file(dir / "config.dat", c.text());
    std::vector<std::string> args = {dir.string(), "support", c.value};
    if (!c.modifier.empty())
        args.insert(args.begin(), c.modifier);
    int pipe_end = -1;
    const pid_t holder = c.into_pipe ? spawn_into_pipe(args, pipe_end) : spawn_cfgset(args);
    ASSERT_GT(holder, 0);
    const auto spawned = std::chrono::steady_clock::now();
    while (!lock_is_held(dir) && seconds_since(spawned) < 20)
        usleep(100);
    if (c.run_ms_a_second < 1000)
        kill(holder, SIGSTOP);
    ASSERT_TRUE(lock_is_held(dir)) << "the holder could not be caught with the lock";
    const auto start = std::chrono::steady_clock::now();
    run_result waiter;
    double waited = 0;
    std::thread t([&] {
        run_options opt;
        opt.timeout_seconds = LOCK_PATIENCE_SECONDS * 4;
        waiter = run_cfgset({dir.string(), "support", "W"}, opt);
        waited = seconds_since(start);
    });
    while (seconds_since(start) < LOCK_PATIENCE_SECONDS + 3 && c.run_ms_a_second < 1000) {
        usleep(1000 * 1000);
        if (c.run_ms_a_second == 0)
            continue;
        kill(holder, SIGCONT);
        usleep(c.run_ms_a_second * 1000);
        kill(holder, SIGSTOP);
    }
    if (c.status != 0)
        t.join();
    kill(holder, c.status != 0 ? SIGKILL : SIGCONT);
    if (pipe_end >= 0)
        close(pipe_end);
    int status = 0;
    waitpid(holder, &status, 0);
    if (c.status == 0) {
        t.join();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expect_quiet_success(waiter, dir);
        EXPECT_EQ(read_file(dir / "config.dat").rfind("support \"W\"", 0), 0u);
        return;
    }
    EXPECT_EQ(waiter.status, 1);
    EXPECT_EQ(waiter.err, said(dir.string(), "locked by another process"));
    EXPECT_GE(waited, LOCK_PATIENCE_SECONDS - 0.5);
    EXPECT_LT(waited, LOCK_PATIENCE_SECONDS + 10);
}

INSTANTIATE_TEST_SUITE_P(Table, HolderTest, testing::ValuesIn(HOLDER_CASES), cases::case_name);

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Where the directory takes no lock (mode 0300, worked in as another
// user), its two files share one config.$$$, locked apart by each run.  A
// run with nothing to change must not take the copy of a run at work for
// a stale one: a third run would put its own copy under that name, and
// the first would then rename that over its own file.
TEST(UnlockedDirectory, EachFileKeepsItsOwnUpdate)
{
    SKIP_ON_WINDOWS("POSIX modes");
    if (!as_root())
        GTEST_SKIP() << "takes root, to be another user";
    temp_dir top;
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path d = top / "d";
    fs::create_directories(d);
    const std::string big = large_config(64 << 20);
    write_file(d / "x.dat", big);
    write_file(d / "y.dat", SAMPLE);
    for (const char *name : {"A", "B"})
        fs::create_directories(top / name);
    fs::create_symlink("../d/x.dat", top / "A" / "config.dat");
    fs::create_symlink("../d/y.dat", top / "B" / "config.dat");
    for (const fs::path &p : {d, d / "x.dat", d / "y.dat"})
        ASSERT_EQ(chown(p.c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(chmod(d.c_str(), 0300), 0);
    run_options opt;
    opt.as_uid = NOBODY;
    opt.as_gid = NOGROUP;
    opt.timeout_seconds = LOCK_PATIENCE_SECONDS * 4;
    const pid_t first = spawn_cfgset({(top / "A").string(), "support", "X-NEW"}, opt);
    // Past its first byte, so past its lock: a copy stopped between its
    // create and its lock looks stale, and its run makes another if it is
    // taken away.
    ASSERT_TRUE(stop_while_copying(first, d, 1));
    const run_result same = run_cfgset({(top / "B").string(), "support", "C:/OLD/SUP"}, opt);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(has_temp(d)) << "the first run's copy was removed";
    run_result third;
    std::thread t([&] { third = run_cfgset({(top / "B").string(), "support", "Y-NEW"}, opt); });
    usleep(300 * 1000);
    kill(first, SIGCONT);
    t.join();
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(third.status, 0) << third.err;
    std::string want = big;
    want.replace(0, std::string("support \"C:/OLD\"").size(), "support \"X-NEW\"");
    EXPECT_TRUE(read_file(d / "x.dat") == want) << "x.dat does not hold its own update";
    EXPECT_NE(read_file(d / "y.dat").find("support = \"Y-NEW\""), std::string::npos);
    EXPECT_FALSE(has_temp(d));
}

} // namespace
