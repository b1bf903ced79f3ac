// The built cfgset with nothing to change, which must not even look like a
// write, and where the system forbids the write, which is nothing to do.
#include "harness.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// A run with nothing to change reads config.dat and never opens it for
// writing: such an open alone is a write to inotify's watchers, and copies
// the file up into an overlay's upper layer.
const std::string LISTED_ALREADY = "cdestar";

// The events for one name in a directory watched with inotify.
std::vector<std::uint32_t> events_for(int fd, const std::string &name)
{
    std::vector<std::uint32_t> found;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return found;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
            if (ev->len > 0 && name == ev->name)
                found.push_back(ev->mask);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

TEST(NoOpRun, WatchersSeeNoWrite)
{
    SKIP_ON_WINDOWS("inotify");
    temp_dir dir;
    write_file(dir / "config.dat", SAMPLE);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir.path().c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
    expect_quiet_success(run_cfgset({dir.path().string(), LISTED_ALREADY, "A"}), dir.path());
    const std::vector<std::uint32_t> seen = events_for(fd, "config.dat");
    close(fd);
    EXPECT_EQ(read_file(dir / "config.dat"), SAMPLE);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](std::uint32_t m) { return (m & IN_CLOSE_NOWRITE) != 0; }),
              1)
        << "the watch did not see the run read config.dat";
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](std::uint32_t m) { return (m & IN_CLOSE_WRITE) != 0; }),
              0);
}

TEST(NoOpRun, OverlayCopiesNothingUp)
{
    SKIP_ON_WINDOWS("Linux overlays");
    if (!as_root())
        GTEST_SKIP() << "mounting an overlay takes root";
    temp_dir top;
    for (const char *d : {"lower", "upper", "work", "merged"})
        fs::create_directories(top / d);
    write_file(top / "lower" / "config.dat", SAMPLE);
    const std::string options = "lowerdir=" + (top / "lower").string() +
                                ",upperdir=" + (top / "upper").string() +
                                ",workdir=" + (top / "work").string();
    if (mount("overlay", (top / "merged").c_str(), "overlay", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);
    const run_result noop = run_cfgset({(top / "merged").string(), LISTED_ALREADY, "A"});
    const bool copied_up = fs::exists(top / "upper" / "config.dat");
    // An update must copy it up: else the test could not see one.
    const run_result update = run_cfgset({(top / "merged").string(), "support", "V"});
    const bool updated_up = fs::exists(top / "upper" / "config.dat");
    umount((top / "merged").c_str());
    expect_quiet_success(noop, top / "merged");
    EXPECT_FALSE(copied_up) << "a run with nothing to change copied config.dat up";
    expect_quiet_success(update, top / "merged");
    EXPECT_TRUE(updated_up);
    EXPECT_EQ(read_file(top / "lower" / "config.dat"), SAMPLE);
}

// Where the system forbids the write, the run does nothing and is silent,
// as for a file without a write bit.
struct denied_case : cases::named {
    // Makes dir/config.dat unwritable; false when this system cannot.
    bool (*deny)(const fs::path &dir);
    void (*undo)(const fs::path &dir);
    std::string why;
    std::string token; // the porcelain reason
};

bool immutable(const fs::path &dir)
{
    return have_command("chattr") &&
           run_command({"chattr", "+i", (dir / "config.dat").string()}).status == 0;
}

void mutable_again(const fs::path &dir)
{
    run_command({"chattr", "-i", "-a", dir.string(), (dir / "config.dat").string()});
}

// The rename over an append-only file, or in an append-only directory,
// fails with EPERM; faccessat says yes to both.
bool append_only(const fs::path &dir)
{
    return have_command("chattr") &&
           run_command({"chattr", "+a", (dir / "config.dat").string()}).status == 0;
}

bool append_only_directory(const fs::path &dir)
{
    return have_command("chattr") && run_command({"chattr", "+a", dir.string()}).status == 0;
}

bool read_only_mount(const fs::path &dir)
{
    return mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void unmounted(const fs::path &dir)
{
    umount(dir.c_str());
}

const denied_case DENIED_CASES[] = {
    {"immutable_file", immutable, mutable_again, "Operation not permitted", "not-permitted"},
    {"append_only_file", append_only, mutable_again, "Operation not permitted", "not-permitted"},
    {"append_only_directory", append_only_directory, mutable_again, "Operation not permitted",
     "not-permitted"},
    {"read_only_mount", read_only_mount, unmounted, "Read-only file system", "read-only"},
};

using WriteDeniedTest = testing::TestWithParam<denied_case>;

TEST_P(WriteDeniedTest, NothingToDo)
{
    const denied_case &c = GetParam();
    SKIP_ON_WINDOWS("Linux inode flags and mounts");
    if (!as_root())
        GTEST_SKIP() << "takes root";
    temp_dir top;
    const fs::path dir = top / "d";
    fs::create_directories(dir);
    write_file(dir / "config.dat", SAMPLE);
    if (!c.deny(dir)) {
        c.undo(dir);
        GTEST_SKIP() << "this system cannot make " << c.name;
    }
    const auto before = snapshot(dir);
    const run_result r = run_cfgset({"--verbose", dir.string(), "support", "V"});
    // What a caller parses, and --strict's status for a file it may not write.
    const run_result strict = run_cfgset({"--porcelain", "--strict", dir.string(), "support", "V"});
    const run_result holds = run_cfgset({"--porcelain", "--strict", dir.string(), "cdestar", "A"});
    const auto after = snapshot(dir);
    c.undo(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, said((dir / "config.dat").string(), "nothing to do: " + c.why));
    EXPECT_EQ(strict.status, 5);
    EXPECT_EQ(strict.out, "skipped\t" + c.token + "\tsupport\t-\tkept\n");
    EXPECT_EQ(holds.status, 0);
    EXPECT_EQ(holds.out, "unchanged\t-\tcdestar\t-\tkept\n");
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteDeniedTest, testing::ValuesIn(DENIED_CASES), cases::case_name);

} // namespace
