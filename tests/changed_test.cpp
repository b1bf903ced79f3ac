// The built cfgset against another program that changes config.dat while
// a run copies it, on file systems whose times can and cannot show it.
// Runs with nothing to change: nothing_to_do_test.cpp.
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

const std::string NAMES_TEMP = "is config.$$$ itself, which the update would overwrite";

// Another program changes config.dat while a run copies it: the run must
// not put its copy of the old content over what the other one wrote, nor
// its file over one the other put in its place.
struct changed_case : cases::named {
    void (*change)(const fs::path &config);
    const char *needs = nullptr; // a program the change runs
    bool unix_modes = false;     // the change needs Unix modes or ACLs
};

void truncated(const fs::path &config)
{
    fs::resize_file(config, 1000);
}

void grown(const fs::path &config)
{
    std::ofstream(config, std::ios::binary | std::ios::app) << "support \"ADDED\"\r\n";
}

void rewritten_in_place(const fs::path &config)
{
    std::fstream f(config, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(9);
    f << "NEW";
}

// The same size, and the time of the content set back, as cp -p or
// rsync -t leave it: only the time of status change still tells.
void rewritten_with_its_time_restored(const fs::path &config)
{
    struct stat st {
    };
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    rewritten_in_place(config);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, config.c_str(), times, 0), 0);
}

void permissions_narrowed(const fs::path &config)
{
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
}

void acl_entry_added(const fs::path &config)
{
    ASSERT_EQ(run_command({"setfacl", "-m", "u:nobody:r", config.string()}).status, 0);
}

// An editor's save, sed -i, os.replace: a new file renamed over it.
void replaced_by_rename(const fs::path &config)
{
    const fs::path next = config.string() + ".new";
    write_file(next, "support \"THEIRS\"\r\n");
    fs::rename(next, config);
}

void removed(const fs::path &config)
{
    fs::remove(config);
}

void moved_away(const fs::path &config)
{
    fs::rename(config, config.string() + ".old");
}

const changed_case CHANGED_CASES[] = {
    {"truncated", truncated},
    {"grown", grown},
    {"rewritten_in_place", rewritten_in_place},
    {"rewritten_with_its_time_restored", rewritten_with_its_time_restored},
    {"permissions_narrowed", permissions_narrowed, nullptr, true},
    {"acl_entry_added", acl_entry_added, "setfacl", true},
    {"replaced_by_rename", replaced_by_rename},
    {"removed", removed},
    {"moved_away", moved_away},
};

using ChangedTest = testing::TestWithParam<changed_case>;

// A directory's entries, without those FUSE keeps for a file that was
// removed while open (here, by the stopped run).
std::map<std::string, std::string> files_of(const fs::path &dir)
{
    auto entries = snapshot(dir);
    std::erase_if(entries, [](const auto &e) { return e.first.rfind(".fuse_hidden", 0) == 0; });
    return entries;
}

// Whether an open of the file numbered INO waits for a read lease to be
// let go.
bool lease_breaking(ino_t ino)
{
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find(" BREAKING ") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

// CHANGE made while the run PID is stopped mid-copy; the directory's
// entries just after it, config.$$$ aside.  A change that opens config.dat
// for writing waits until the run lets its read lease go, which a stopped
// run cannot do: the kernel would wait out fs.lease-break-time (45 s).
// So the run is let go once the change waits on the lease.  It is not
// stopped again: by then it may be ending, and a stop sent to a process
// whose leak checker traces it (the sanitizer build) can hang it.  A run
// that missed the change and went on to its rename fails the status and
// message checks, whenever the entries were taken.
std::map<std::string, std::string> change_while_stopped(pid_t pid, const fs::path &dir,
                                                        void (*change)(const fs::path &config))
{
    const fs::path config = dir / "config.dat";
    struct stat st {
    };
    EXPECT_EQ(stat(config.c_str(), &st), 0);
    std::atomic<bool> done{false};
    std::thread other([&] {
        change(config);
        done = true;
    });
    while (!done && !lease_breaking(st.st_ino))
        usleep(100);
    const bool let_go = !done;
    if (let_go)
        kill(pid, SIGCONT);
    other.join();
    auto theirs = files_of(dir);
    theirs.erase("config.$$$");
    return theirs;
}

// Runs one change while a run is stopped mid-copy of dir/config.dat, and
// checks that the run fails and leaves everything as the change left it.
void expect_change_kept(const fs::path &dir, void (*change)(const fs::path &config),
                        std::uintmax_t copied = 0)
{
    temp_dir logs;
    run_options opt;
    opt.stderr_file = logs / "stderr";
    const pid_t pid = spawn_cfgset({dir.string(), "support", "V"}, opt);
    ASSERT_TRUE(stop_while_copying(pid, dir, copied));
    // Apart from the time of the last write, so that the times could tell.
    usleep(50 * 1000);
    const auto theirs = change_while_stopped(pid, dir, change);
    const fs::path config = dir / "config.dat";
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(files_of(dir) == theirs) << "the other program's change was undone";
    EXPECT_EQ(read_file(logs / "stderr"), said(config.string(), "changed while being read"));
    EXPECT_FALSE(has_temp(dir));
}

TEST_P(ChangedTest, DuringTheCopyIsAFailure)
{
    SKIP_ON_WINDOWS("a run stopped with SIGSTOP");
    if (GetParam().needs && !have_command(GetParam().needs))
        GTEST_SKIP() << GetParam().needs << " is not installed";
    temp_dir dir;
    write_file(dir / "config.dat", large_config(64 << 20));
    expect_change_kept(dir.path(), GetParam().change);
}

// With --diff the diff is out before the last check, which finds the
// change: the porcelain lines after it say failed, never changed.
TEST(ChangedDuringTheCopy, AfterADiffEverySettingSaysFailed)
{
    SKIP_ON_WINDOWS("a run stopped with SIGSTOP");
    temp_dir dir, logs;
    write_file(dir / "config.dat", large_config(64 << 20));
    run_options opt;
    opt.stdout_file = logs / "stdout";
    opt.stderr_file = logs / "stderr";
    const pid_t pid = spawn_cfgset(
        {"--porcelain", "--diff", "--set", dir.path().string(), "support", "V", "cdestar", "C"},
        opt);
    ASSERT_TRUE(stop_while_copying(pid, dir.path()));
    usleep(50 * 1000);
    change_while_stopped(pid, dir.path(), rewritten_in_place);
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string out = read_file(logs / "stdout");
    EXPECT_EQ(out.rfind("--- ", 0), 0u) << out.substr(0, 200);
    EXPECT_TRUE(out.ends_with("\nfailed\tio\tsupport\t-\tkept\nfailed\tio\tcdestar\t-\tkept\n"))
        << out.substr(out.size() < 200 ? 0 : out.size() - 200);
    EXPECT_EQ(out.find("changed\t"), std::string::npos);
    EXPECT_EQ(read_file(logs / "stderr"),
              said((dir / "config.dat").string(), "changed while being read"));
    EXPECT_FALSE(has_temp(dir.path()));
}

// An exFAT image mounted through FUSE, as a removable disk is: times in
// steps of two seconds, names that fold case, inode numbers made up.
class exfat_mount
{
public:
    exfat_mount()
    {
        if (!as_root() || !have_command("mkfs.exfat") || !have_command("mount.exfat-fuse") ||
            !have_command("losetup")) {
            why_ = "takes root, exfatprogs and exfat-fuse";
            return;
        }
        const fs::path image = top_ / "exfat.img";
        fs::create_directories(top_ / "mnt");
        write_file(image, "");
        fs::resize_file(image, 128 << 20);
        if (run_command({"mkfs.exfat", image.string()}).status != 0) {
            why_ = "mkfs.exfat failed";
            return;
        }
        // FUSE takes a block device, not an image file.
        const run_result loop = run_command({"losetup", "-f", "--show", image.string()});
        if (loop.status != 0) {
            why_ = "no loop device: " + loop.err;
            return;
        }
        loop_ = loop.out.substr(0, loop.out.find('\n'));
        const run_result m = run_command({"mount.exfat-fuse", loop_, (top_ / "mnt").string()});
        if (m.status != 0)
            why_ = "cannot mount through FUSE here: " + m.err;
        else
            mounted_ = true;
    }
    ~exfat_mount()
    {
        if (mounted_)
            run_command({"umount", dir().string()});
        if (!loop_.empty())
            run_command({"losetup", "-d", loop_});
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }
    fs::path dir() const { return top_ / "mnt"; }

private:
    temp_dir top_;
    std::string loop_, why_;
    bool mounted_ = false;
};

// Where the file's times are too coarse to show a change made within two
// seconds, and where FUSE may not keep the opened file's status current.
// exFAT keeps no Unix modes or ACLs: the changes of those have no row here.
using ChangedOnExfatTest = testing::TestWithParam<changed_case>;

TEST_P(ChangedOnExfatTest, DuringTheCopyIsAFailure)
{
    SKIP_ON_WINDOWS("a run stopped with SIGSTOP");
    exfat_mount exfat;
    if (!exfat.mounted())
        GTEST_SKIP() << exfat.why();
    write_file(exfat.dir() / "config.dat", large_config(16 << 20));
    // Past the first line: where only the content can tell, a change the
    // copy has yet to read is one it copies, and no loss.
    expect_change_kept(exfat.dir(), GetParam().change, 1 << 20);
}

std::vector<changed_case> changes_without_unix_modes()
{
    std::vector<changed_case> rows;
    std::copy_if(std::begin(CHANGED_CASES), std::end(CHANGED_CASES), std::back_inserter(rows),
                 [](const changed_case &c) { return !c.unix_modes; });
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, ChangedTest, testing::ValuesIn(CHANGED_CASES), cases::case_name);
INSTANTIATE_TEST_SUITE_P(Table, ChangedOnExfatTest, testing::ValuesIn(changes_without_unix_modes()),
                         cases::case_name);

// A link elsewhere to CONFIG.$$$ on exFAT: that is the directory's
// config.$$$, which the removal of a stale copy would delete.
TEST(CaseFolding, LinkToTheTempNameOnExfatIsRefused)
{
    SKIP_ON_WINDOWS("under Wine a symbolic link is not seen as one");
    exfat_mount exfat;
    if (!exfat.mounted())
        GTEST_SKIP() << exfat.why();
    temp_dir top;
    write_file(exfat.dir() / "CONFIG.$$$", SAMPLE);
    fs::create_symlink(exfat.dir() / "CONFIG.$$$", top / "config.dat");
    const run_result r = run_cfgset({top.path().string(), "support", "V"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said((top / "config.dat").string(), NAMES_TEMP));
    EXPECT_EQ(read_file(exfat.dir() / "CONFIG.$$$"), SAMPLE);
}

} // namespace
