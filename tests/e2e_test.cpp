// The built cfgset on real files, where a row of run_table.h cannot say
// what is checked: runs in turn on one directory, a shell script, system
// calls, the words of --help.  Each test gets a fresh directory.
#include "harness.h"
#include "line_rules.h"
#include "run_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// What an installer relies on, on every platform: a value read back as
// stored, and --strict's statuses for a mistyped key and DIR.  Runs in
// turn on one directory, each on what the last left, on both builds,
// whose messages the statuses stand for: the Windows build's name files
// and say the system's words otherwise than a row can say.
TEST(Callers, GetStrictAndPorcelainOnEveryPlatform)
{
    temp_dir dir;
    sample(dir.path());
    const std::string d = tool_path(dir.path());
    EXPECT_EQ(run_cfgset({"--porcelain", "--set", d, "support", "D:\\NEW", "cdestar", "C"}).out,
              "changed\t-\tsupport\t1\treplaced\nchanged\t-\tcdestar\t1\treplaced\n");
    EXPECT_EQ(run_cfgset({"--porcelain", d, "support", "D:\\NEW"}).out,
              "unchanged\t-\tsupport\t-\tkept\n");
    const run_result got = run_cfgset({"--get", d, "support"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "D:/NEW\n");
    EXPECT_EQ(run_cfgset({"--strict", d, "suport", "V"}).status, 2);
    EXPECT_EQ(run_cfgset({"--strict", tool_path(dir / "nowhere"), "support", "V"}).status, 3);
    EXPECT_EQ(run_cfgset({"--strict", d, "lsppath", "V"}).status, 4);
    EXPECT_EQ(run_cfgset({"--remove", d, "cdestar", "C"}).status, 0);
    EXPECT_EQ(run_cfgset({"--get", d, "cdestar"}).out, "A,B\n");
    EXPECT_FALSE(has_temp(dir.path()));
}

// An uninstaller's --remove undoes its installer's add, byte for byte,
// whatever the list held and wherever a user's own items stand: three
// runs in turn on one file, held to the bytes before the first.
TEST(RemoveAfterAdd, GivesTheFileBack)
{
    const char *lists[] = {"", "SCREEN", "SCREEN,MOUSE", "SCREEN,,MOUSE", "MOUSE,MOUSE", "A,"};
    for (const char *list : lists) {
        temp_dir dir;
        const std::string before = std::string("; devices\r\ncdestar = \"") + list +
                                   "\" ; loaded\r\nx\r\ncdestar \"" + list + "\"\r\n";
        write_file(dir / "config.dat", before);
        const std::string d = tool_path(dir.path());
        for (const char *value : {"PLOTTER", "PLOTTER,DIGITIZER"}) {
            EXPECT_EQ(run_cfgset({"--porcelain", d, "cdestar", value}).out,
                      "changed\t-\tcdestar\t2\treplaced\n");
            EXPECT_EQ(run_cfgset({"--porcelain", d, "cdestar", value}).out,
                      "unchanged\t-\tcdestar\t-\tkept\n");
            EXPECT_EQ(run_cfgset({"--porcelain", "--remove", d, "cdestar", value}).out,
                      "changed\t-\tcdestar\t2\treplaced\n");
            EXPECT_EQ(read_file(dir / "config.dat"), before) << list << " " << value;
        }
    }
}

// A run with nothing to change keeps config.dat itself: its inode, its
// time of change, and so the hard links to it: a second run after the
// first, with a link made between them.
TEST(NothingToChange, KeepsTheFileAndItsHardLinks)
{
    SKIP_ON_WINDOWS("POSIX inodes and hard links");
    const std::vector<std::vector<std::string>> calls = {
        {"support", "D:\\NEW"},
        {"--set", "support", "D:\\NEW", "cdestar", "C"},
        {"--remove", "cdestar", "A"},
    };
    for (const auto &call : calls) {
        temp_dir dir;
        sample(dir.path());
        fs::create_hard_link(dir / "config.dat", dir / "linked.dat");
        std::vector<std::string> args = call;
        args.insert(args.begin() + (call[0].starts_with("--") ? 1 : 0), dir.path().string());
        ASSERT_EQ(run_cfgset(args).status, 0);
        const std::string once = read_file(dir / "config.dat");
        // The first run replaced the file, and the link kept the old one.
        const fs::path linked = dir / "linked.dat";
        ASSERT_EQ(run_command({"ln", "-f", (dir / "config.dat").string(), linked.string()}).status,
                  0);
        const file_times times = times_of(dir / "config.dat");
        ASSERT_EQ(run_cfgset(args).status, 0);
        EXPECT_TRUE(times_of(dir / "config.dat") == times) << call[0] << ": rewritten";
        EXPECT_EQ(read_file(dir / "linked.dat"), once) << call[0];
        EXPECT_EQ(fs::hard_link_count(dir / "config.dat"), 2u) << call[0];
    }
}

// The second run of an installer: no config.$$$, no fsync, no rename; and
// a stale config.$$$ of a killed run still goes, under the lock: the
// system calls, as strace sees them.
TEST(NothingToChange, MakesNoCopyNoSyncNoRename)
{
    SKIP_ON_WINDOWS("strace sees Wine, not the tool's Win32 calls");
    if (!have_command("strace"))
        GTEST_SKIP() << "strace is not installed";
    const std::vector<std::vector<std::string>> calls = {
        {"support", "C:\\OLD\\SUP"},
        {"cdestar", "B"},
        {"--set", "cdestar", "A", "support", "C:/OLD/SUP"},
        {"--remove", "cdestar", "X"},
        {"--porcelain", "--strict", "cdlpath", "C:/OLD/CDL"}};
    for (const auto &call : calls) {
        temp_dir dir;
        sample(dir.path());
        write_file(dir / "config.$$$", "stale");
        const std::string log = (dir / "trace").string();
        const std::string calls =
            "trace=openat,flock,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat";
        const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
        std::vector<std::string> argv = {"strace",      "-f", "-o",  log,       "-E",
                                         no_leak_check, "-e", calls, CFGSET_BIN};
        // DIR after the call's options, of which there are up to two.
        const auto options = call[0].starts_with("--") ? (call[1].starts_with("--") ? 2 : 1) : 0;
        const auto at = static_cast<std::ptrdiff_t>(argv.size()) + options;
        argv.insert(argv.end(), call.begin(), call.end());
        argv.insert(argv.begin() + at, dir.path().string());
        const run_result r = run_command(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string trace = read_file(log);
        EXPECT_EQ(trace.find("fsync("), std::string::npos) << trace;
        EXPECT_EQ(trace.find("rename"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("O_CREAT"), std::string::npos) << trace;
        EXPECT_NE(trace.find("flock("), std::string::npos) << trace;
        EXPECT_LT(trace.find("flock("), trace.find("unlinkat(")) << trace;
        EXPECT_EQ(read_file(dir / "config.dat"), SAMPLE);
        EXPECT_FALSE(has_temp(dir.path())) << "the stale config.$$$ stayed";
    }
}

// An installer under set -eu with --strict stops at a mistyped DIR, and a
// second run of it succeeds as the first did: a shell script's runs.
TEST(Installer, StrictStopsOnAMistypedDirectoryAndRunsTwice)
{
    SKIP_ON_WINDOWS("a POSIX sh script");
    temp_dir dir;
    fs::create_directories(dir / "cad");
    write_file(dir / "cad" / "config.dat", SAMPLE);
    const std::string script = std::string("set -eu\n") + "CFGSET='" + CFGSET_BIN + "'\n" +
                               "DIR=$1\n"
                               "\"$CFGSET\" --strict --set \"$DIR\" support \"$DIR/SUPPORT\" "
                               "cdlpath \"$DIR/LIB\"\n"
                               "\"$CFGSET\" --strict \"$DIR\" cdestar PLOTTER\n"
                               "echo installed\n";
    write_file(dir / "install.sh", script);
    const std::string good = (dir / "cad").string();
    for (int run = 0; run < 2; ++run) {
        const run_result r = run_command({"sh", (dir / "install.sh").string(), good});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "installed\n");
    }
    EXPECT_NE(read_file(dir / "cad" / "config.dat").find("cdestar = \"A,B,PLOTTER\""),
              std::string::npos);
    const run_result typo = run_command({"sh", (dir / "install.sh").string(), good + "x"});
    EXPECT_EQ(typo.status, 3);
    EXPECT_EQ(typo.out, "");
    EXPECT_EQ(typo.err, "cfgset: " + good + "x/config.dat: No such file or directory\n");
}

// The parts of --help and --version a caller looks for (every option,
// key and status), not their whole bytes, which a row would pin.
TEST(Options, HelpAndVersionGoToStdout)
{
    const run_result help = run_cfgset({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: cfgset DIR KEY VALUE\n"
                             "       cfgset [MODIFIER]... [--] DIR KEY VALUE\n",
                             0),
              0u)
        << help.out;
    for (const char *word : {"--verbose", "--porcelain", "--strict", "--dry-run", "--diff", "--set",
                             "--remove", "--get"})
        EXPECT_NE(help.out.find("\n  " + std::string(word) + " "), std::string::npos) << word;
    EXPECT_EQ(help.err, "");
    for (const config_key &key : CONFIG_KEYS)
        EXPECT_NE(help.out.find(key.name), std::string::npos) << key.name;
    for (const char *status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  "})
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
    const run_result version = run_cfgset({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("cfgset " CFGSET_VERSION "\nCopyright ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
    EXPECT_EQ(version.err, "");
}

// A copy cut short by a failing write must never replace config.dat.  On
// both builds, whose words for the failure differ (the POSIX words are
// row failed_io's).
TEST(WriteFailure, LeavesConfigUnchanged)
{
    temp_dir dir;
    std::string big;
    while (big.size() < 1024 * 1024)
        big += "support \"C:/OLD\" and some text to make the line longer\r\n";
    write_file(dir / "config.dat", big);
    run_options opt;
    opt.file_size_limit = 256 * 1024;
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The system's own words for the failure differ between the platforms,
    // and so do the forms of the name.
    EXPECT_EQ(r.err.rfind("cfgset: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("config.$$$: "), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!windows_tool()) {
        EXPECT_EQ(r.err, "cfgset: " + dir.path().string() + "/config.$$$: File too large\n");
    }
    EXPECT_EQ(read_file(dir / "config.dat"), big);
    EXPECT_FALSE(has_temp(dir.path()));
}

} // namespace
