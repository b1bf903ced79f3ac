// config.dat replaced end to end: by runs at once, in the order of the
// system calls that keeps it whole, in bounded memory.
#include "harness.h"
#include "run_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace
{

// Runs at once on one directory, some adding to the list and some setting
// paths, must not lose each other's updates: 64 processes at once.
TEST(Concurrency, NoUpdateIsLost)
{
    constexpr int RUNS = 64;
    constexpr int ROUNDS = 5;
    const std::string tail = "; the rest of the file\r\nother   = \"x\"\r\n";
    for (int round = 0; round < ROUNDS; ++round) {
        temp_dir dir;
        write_file(dir / "config.dat", "support \"a\"\r\ncdestar \"\"\r\nmacpath \"m\"\r\n" + tail);
        std::vector<pid_t> pids;
        for (int i = 0; i < RUNS; ++i) {
            const std::string key = i % 4 == 0 ? "support" : i % 4 == 1 ? "macpath" : "cdestar";
            const std::string value = "V" + std::to_string(i);
            pids.push_back(spawn_cfgset({tool_path(dir.path()), key, value}));
        }
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = read_file(dir / "config.dat");
        std::vector<std::string> listed = field_items(text, "cdestar");
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> added;
        for (int i = 0; i < RUNS; ++i)
            if (i % 4 >= 2)
                added.push_back("V" + std::to_string(i));
        std::sort(added.begin(), added.end());
        EXPECT_EQ(listed, added) << "round " << round << ": " << text;
        for (const std::string key : {"support", "macpath"}) {
            const std::vector<std::string> path = field_items(text, key);
            ASSERT_EQ(path.size(), 1u) << text;
            const int writer = std::stoi(path[0].substr(1));
            EXPECT_EQ(writer % 4, key == "support" ? 0 : 1) << text;
        }
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
        EXPECT_FALSE(has_temp(dir.path()));
    }
}

// The order of the calls is what keeps config.dat whole through a crash:
// the copy reaches the disk before it takes the name, the directory entry
// after, and config.dat is never without content on the way: the system
// calls, as strace sees them.
TEST(Replacement, SyncsTheCopyThenRenamesThenSyncsTheDirectory)
{
    SKIP_ON_WINDOWS("strace sees Wine, not the tool's Win32 calls");
    if (!have_command("strace"))
        GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    sample(dir.path());
    const std::string log = (dir / "trace").string();
    const run_result r =
        run_command({"strace", "-o", log,
                     // LeakSanitizer cannot work under ptrace.
                     "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                     "trace=openat,openat2,flock,fsync,fdatasync,rename,renameat,renameat2,unlink,"
                     "unlinkat",
                     CFGSET_BIN, dir.path().string(), "support", "V"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> calls;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    // strace pads the result to a column; only the call and "= 0" matter.
    auto find = [&calls](const std::string &part, std::size_t from = 0) {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].find(part) != std::string::npos)
                return i;
        return calls.size();
    };
    auto fd_of = [&calls](std::size_t at) { return calls[at].substr(calls[at].rfind("= ") + 2); };
    auto succeeded = [&calls](std::size_t at) {
        return at < calls.size() && calls[at].size() >= 3 &&
               calls[at].compare(calls[at].size() - 3, 3, "= 0") == 0;
    };
    // Everything happens in the directory the run opened and locked: by
    // its name where no link is on the way (openat2), else from the walk.
    const std::size_t open_dir = find("O_RDONLY|O_CLOEXEC|O_DIRECTORY");
    ASSERT_LT(open_dir, calls.size()) << read_file(log);
    const std::string dir_fd = fd_of(open_dir);
    // LOCK_NB too: a run waits for a lock only while its holder is at work.
    const std::size_t lock = find("flock(" + dir_fd + ", LOCK_EX", open_dir);
    const std::size_t unlink_stale = find("unlinkat(" + dir_fd + ", \"config.$$$\", 0)");
    const std::size_t create = find(
        "openat(" + dir_fd + ", \"config.$$$\", O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600)");
    const std::size_t rename =
        find("renameat(" + dir_fd + ", \"config.$$$\", " + dir_fd + ", \"config.dat\") = 0");
    ASSERT_LT(create, calls.size()) << read_file(log);
    ASSERT_LT(rename, calls.size()) << read_file(log);
    EXPECT_TRUE(succeeded(lock)) << read_file(log);
    EXPECT_LT(lock, unlink_stale);
    EXPECT_LT(unlink_stale, create);
    const std::size_t sync_temp = find("fsync(" + fd_of(create) + ")", create);
    EXPECT_LT(sync_temp, rename);
    EXPECT_TRUE(succeeded(sync_temp));
    const std::size_t sync_dir = find("fsync(" + dir_fd + ")", rename);
    EXPECT_TRUE(succeeded(sync_dir)) << read_file(log);
    EXPECT_EQ(find("\"config.dat\", 0)"), calls.size()) << "config.dat unlinked";
}

#ifndef CFGSET_SANITIZED
// A large file streams through fixed buffers: the run's memory, measured.
TEST(Memory, LargeFileInBoundedMemory)
{
    SKIP_ON_WINDOWS("Wine's own memory would be measured");
    temp_dir dir;
    std::string chunk;
    while (chunk.size() < 1024 * 1024)
        chunk += "prtpath \"C:/SOME/PATH/TO/A/PRINTER\" ; comment text\r\n";
    {
        std::ofstream out(dir / "config.dat", std::ios::binary);
        out << "support \"a\"\r\n";
        for (int i = 0; i < 64; ++i)
            out << chunk;
    }
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"});
    expect_quiet_success(r, dir.path());
    EXPECT_LT(r.max_rss_kib, 8 * 1024);
    EXPECT_EQ(fs::file_size(dir / "config.dat"), 13 + 64 * chunk.size());
}
#endif

} // namespace
