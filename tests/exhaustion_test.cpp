// The built cfgset out of descriptors, memory, inodes, or kept from its
// file by a lease: a failure to report, never "nothing to do"; and a
// config.$$$ that cannot be removed, said.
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
