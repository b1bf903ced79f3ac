// The built cfgset against what holds or lacks what a run needs: a lock
// held by a script or a reader, closed standard streams, a caller who
// cannot keep the owner or the group, a directory it may not read, the
// links of /proc.
#include "harness.h"

#include "cases.h"

#include <gtest/gtest.h>

#include "linux/lock.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Started with fds 0, 1 and 2 closed, the run must not let config.dat or
// config.$$$ take those numbers: its --verbose line would go into them.
TEST(StandardStreams, ClosedOnesTakeNoFile)
{
    SKIP_ON_WINDOWS("POSIX descriptors");
    temp_dir want_dir, dir;
    write_file(want_dir / "config.dat", SAMPLE);
    write_file(dir / "config.dat", SAMPLE);
    expect_quiet_success(run_cfgset({want_dir.path().string(), "cdestar", "C"}), want_dir.path());
    run_options opt;
    opt.close_standard_streams = true;
    const run_result r = run_cfgset({"--verbose", dir.path().string(), "cdestar", "C"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "config.dat"), read_file(want_dir / "config.dat"));
    EXPECT_FALSE(has_temp(dir.path()));
}

// Caught mid-copy, when it holds every file it uses, the run has the
// three numbers on the null device.
TEST(StandardStreams, ClosedOnesAreTheNullDevice)
{
    SKIP_ON_WINDOWS("POSIX descriptors");
    temp_dir dir;
    write_file(dir / "config.dat", large_config(64 << 20));
    run_options opt;
    opt.close_standard_streams = true;
    const pid_t pid = spawn_cfgset({dir.path().string(), "support", "V"}, opt);
    ASSERT_TRUE(stop_while_copying(pid, dir.path()));
    std::vector<std::string> held;
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code ec;
        held.push_back(
            fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
                .string());
    }
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(held, std::vector<std::string>(3, "/dev/null"));
}

// A caller who cannot keep the file's owner or group: whoever the lost
// class held now counts among the others, who must get no more than that
// class had.
struct lost_class_case : cases::named {
    mode_t mode; // of config.dat, owned by daemon:adm
    gid_t caller_group;
    mode_t want;
};

constexpr uid_t DAEMON = 1, NOBODY = 65534;
constexpr gid_t ADM = 4, NOGROUP = 65534;

const lost_class_case LOST_CLASS_CASES[] = {
    // Neither kept; adm's members were denied, and so is everyone else now.
    {"group_lost", 0606, NOGROUP, 0600},
    // The group kept (the caller is in it); daemon, denied, is an other now.
    {"owner_lost", 0066, ADM, 0060},
};

using LostClassTest = testing::TestWithParam<lost_class_case>;

TEST_P(LostClassTest, OthersGainNothing)
{
    const lost_class_case &c = GetParam();
    SKIP_ON_WINDOWS("POSIX owners");
    if (!as_root())
        GTEST_SKIP() << "only root can make files of another user";
    temp_dir top;
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path dir = top / "d";
    fs::create_directories(dir);
    ASSERT_EQ(chown(dir.c_str(), NOBODY, c.caller_group), 0);
    write_file(dir / "config.dat", SAMPLE);
    ASSERT_EQ(chown((dir / "config.dat").c_str(), DAEMON, ADM), 0);
    ASSERT_EQ(chmod((dir / "config.dat").c_str(), c.mode), 0);
    run_options opt;
    opt.as_uid = NOBODY;
    opt.as_gid = static_cast<int>(c.caller_group);
    expect_quiet_success(run_cfgset({dir.string(), "support", "V"}, opt), dir);
    struct stat st {
    };
    ASSERT_EQ(stat((dir / "config.dat").c_str(), &st), 0);
    EXPECT_NE(read_file(dir / "config.dat").find("support = \"V\""), std::string::npos);
    EXPECT_EQ(st.st_mode & 07777, c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, LostClassTest, testing::ValuesIn(LOST_CLASS_CASES),
                         cases::case_name);

// /proc/PID/root of a process in a mount namespace of its own leads to
// that namespace's root, though its text says "/": a run given it must
// update the file that process sees, never the host's of the same name.
TEST(ProcLinks, ARootInAnotherNamespaceIsFollowedAsTheKernelDoes)
{
    SKIP_ON_WINDOWS("Linux mount namespaces");
    if (!as_root() || !have_command("unshare"))
        GTEST_SKIP() << "a mount namespace takes root and unshare";
    temp_dir top;
    const fs::path dir = top / "d";
    fs::create_directories(dir);
    write_file(dir / "config.dat", SAMPLE);
    const std::string theirs = "support = \"C:/THEIRS\"\r\n";
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string script = "mount -t tmpfs ns '" + dir.string() + "' && printf '" +
                                   "support = \"C:/THEIRS\"\\r\\n' > '" +
                                   (dir / "config.dat").string() + "' && exec sleep 30";
        execlp("unshare", "unshare", "-m", "--propagation", "private", "sh", "-c", script.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    const fs::path seen = "/proc/" + std::to_string(pid) + "/root" + dir.string();
    for (int i = 0; i < 500 && read_file(seen / "config.dat") != theirs; ++i)
        usleep(10 * 1000);
    const std::string before = read_file(seen / "config.dat");
    const run_result r = run_cfgset({seen.string(), "support", "V"});
    const std::string after = read_file(seen / "config.dat");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // In a chroot, whose root is no mount point, unshare cannot make the
    // namespace's mounts private: the case cannot be built there.
    if (before != theirs)
        GTEST_SKIP() << "no mount namespace of its own could be set up here";
    expect_quiet_success(r, seen);
    EXPECT_EQ(after, "support = \"V\"\r\n");
    EXPECT_EQ(read_file(dir / "config.dat"), SAMPLE) << "the host's file was written";
}

// config.dat as a link to an open file of a process: no directory of its
// own to put config.$$$ in, so the run refuses.
TEST(ProcLinks, ConfigAsAnOpenFileOfAProcessIsRefused)
{
    SKIP_ON_WINDOWS("Linux /proc");
    temp_dir dir;
    write_file(dir / "real.dat", SAMPLE);
    const int fd = open((dir / "real.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fs::create_symlink("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd),
                       dir / "config.dat");
    const run_result r = run_cfgset({dir.path().string(), "support", "V"});
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said((dir / "config.dat").string(),
                          "is a link of /proc, whose text does not say where it leads"));
    EXPECT_EQ(read_file(dir / "real.dat"), SAMPLE);
}

double seconds_since(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Something that is no run of cfgset holds the directory's lock: a script
// serialised with flock(1), or any user who may read the directory.  The
// run waits a while, then says so.
struct holder_case : cases::named {
    int op;
    bool as_other_user;
};

const holder_case HOLDER_CASES[] = {
    {"script_holding_it", LOCK_EX, false},
    {"reader_holding_it_shared", LOCK_SH, true},
};

using LockHolderTest = testing::TestWithParam<holder_case>;

TEST_P(LockHolderTest, RunGivesUp)
{
    const holder_case &c = GetParam();
    SKIP_ON_WINDOWS("flock");
    if (c.as_other_user && !as_root())
        GTEST_SKIP() << "takes root, to be another user";
    temp_dir top;
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path dir = top / "d";
    fs::create_directories(dir);
    write_file(dir / "config.dat", SAMPLE);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        if (c.as_other_user && (setgid(NOGROUP) != 0 || setuid(NOBODY) != 0))
            _exit(1);
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || flock(fd, c.op) != 0 || write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char x = 0;
    const bool held = read(ready[0], &x, 1) == 1;
    close(ready[0]);
    const auto start = std::chrono::steady_clock::now();
    run_options opt;
    opt.timeout_seconds = LOCK_PATIENCE_SECONDS + 20;
    const run_result r = held ? run_cfgset({dir.string(), "support", "V"}, opt) : run_result{};
    const double waited = seconds_since(start);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(held) << "the holder could not take the lock";
    EXPECT_EQ(r.status, 1) << "the run waited for good";
    EXPECT_EQ(r.err, said(dir.string(), "locked by another process"));
    EXPECT_GE(waited, LOCK_PATIENCE_SECONDS - 0.5);
    EXPECT_LT(waited, LOCK_PATIENCE_SECONDS + 10);
    EXPECT_EQ(read_file(dir / "config.dat"), SAMPLE);
    EXPECT_FALSE(has_temp(dir));
}

INSTANTIATE_TEST_SUITE_P(Table, LockHolderTest, testing::ValuesIn(HOLDER_CASES), cases::case_name);

// A run that holds the lock longer than that patience, but copies all the
// while (here slowed down by stops), is waited for to the end.
TEST(LockHolder, ARunStillCopyingIsWaitedFor)
{
    SKIP_ON_WINDOWS("a run stopped with SIGSTOP");
    temp_dir top;
    fs::create_directories(top / "shared");
    fs::create_directories(top / "other");
    write_file(top / "shared" / "config.dat", large_config(64 << 20));
    write_file(top / "shared" / "user.dat", SAMPLE);
    fs::create_symlink("../shared/user.dat", top / "other" / "config.dat");
    const pid_t first = spawn_cfgset({(top / "shared").string(), "support", "FIRST"});
    ASSERT_TRUE(stop_while_copying(first, top / "shared"));
    const auto start = std::chrono::steady_clock::now();
    run_result second;
    std::thread t([&] {
        run_options opt;
        opt.timeout_seconds = LOCK_PATIENCE_SECONDS * 4;
        second = run_cfgset({(top / "other").string(), "support", "SECOND"}, opt);
    });
    while (seconds_since(start) < LOCK_PATIENCE_SECONDS + 3) {
        usleep(1000 * 1000);
        kill(first, SIGCONT);
        usleep(3 * 1000);
        kill(first, SIGSTOP);
    }
    kill(first, SIGCONT);
    int status = 0;
    waitpid(first, &status, 0);
    t.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_quiet_success(second, top / "shared");
    EXPECT_NE(read_file(top / "shared" / "user.dat").find("support = \"SECOND\""),
              std::string::npos);
    EXPECT_EQ(read_file(top / "shared" / "config.dat").rfind("support \"FIRST\"", 0), 0u);
}

// A directory the caller may write and search but not read: it can be
// neither locked nor synced by a descriptor of its own, and is updated
// all the same.
TEST(UnreadableDirectory, IsUpdated)
{
    SKIP_ON_WINDOWS("POSIX modes");
    if (!as_root())
        GTEST_SKIP() << "takes root, to be another user";
    temp_dir top;
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path dir = top / "d";
    fs::create_directories(dir);
    write_file(dir / "config.dat", SAMPLE);
    ASSERT_EQ(chown((dir / "config.dat").c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(chown(dir.c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0300), 0);
    run_options opt;
    opt.as_uid = NOBODY;
    opt.as_gid = NOGROUP;
    const run_result r = run_cfgset({"--verbose", dir.string(), "support", "V"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, said((dir / "config.dat").string(), "1 line changed"));
    EXPECT_NE(read_file(dir / "config.dat").find("support = \"V\""), std::string::npos);
    EXPECT_FALSE(has_temp(dir));
}

} // namespace
