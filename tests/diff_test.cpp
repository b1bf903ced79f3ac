// --diff end to end: against diff -u and patch, before the porcelain
// lines, into a reader gone or a closed stdout.
#include "harness.h"
#include "run_table.h"

#include <gtest/gtest.h>

namespace
{

// --diff gives what diff -u gives for the old and the new bytes, CR and
// all, so that patch makes the one into the other byte for byte; a dry
// run gives the same diff and writes nothing.  Its own table, not rows of
// run_table.h: each diff is held to what two more programs make of it.
struct diff_case : cases::named {
    std::string in;
    std::vector<std::string> args; // after DIR
};

const diff_case DIFF_CASES[] = {
    {"cr_lf_file",
     "a\r\nsupport = \"C:/OLD\"\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n"
     "cdestar \"A\"\r\nj\r\n",
     {"support", "D:\\NEW"}},
    {"lf_file", "a\nsupport \"x\"\nb\n", {"support", "V"}},
    {"last_line_without_line_end", "a\r\nsupport \"x\"", {"support", "V"}},
    {"text_after_ctrl_z", "support \"x\"\r\n\x1agarbage\r\nmore", {"support", "V"}},
    {"several_settings",
     "cdestar \"A\"\r\nx\r\nsupport \"x\"\r\n",
     {"cdestar", "B", "support", "V"}},
};

using DiffTest = testing::TestWithParam<diff_case>;

TEST_P(DiffTest, PatchMakesTheNewFile)
{
    const diff_case &c = GetParam();
    SKIP_ON_WINDOWS("diff and patch run here on POSIX files");
    if (!have_command("diff") || !have_command("patch"))
        GTEST_SKIP() << "diff or patch is not installed";
    temp_dir dir;
    write_file(dir / "config.dat", c.in);
    const std::string name = (dir / "config.dat").string();
    std::vector<std::string> args = {"--diff", "--dry-run"};
    if (c.args.size() > 2)
        args.push_back("--set");
    args.push_back(dir.path().string());
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result dry = run_cfgset(args);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(read_file(dir / "config.dat"), c.in) << "a dry run wrote";
    args.erase(args.begin() + 1);
    const run_result real = run_cfgset(args);
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(real.out, dry.out);
    write_file(dir / "old", c.in);
    const run_result want =
        run_command({"diff", "-u", "--label", name, "--label", name, (dir / "old").string(), name});
    EXPECT_EQ(real.out, want.out);
    write_file(dir / "patch", real.out);
    const run_result patched =
        run_command({"patch", "-s", (dir / "old").string(), (dir / "patch").string()});
    EXPECT_EQ(patched.status, 0) << patched.err;
    EXPECT_EQ(read_file(dir / "old"), read_file(dir / "config.dat"));
}

INSTANTIATE_TEST_SUITE_P(Table, DiffTest, testing::ValuesIn(DIFF_CASES), cases::case_name);

// The porcelain lines come last, once the outcome is final.  On both
// builds, where the names in the diff's header and its line ends are each
// platform's own, which a row says only of POSIX.
TEST(Diff, PrecedesThePorcelainLinesAndIsEmptyWhenNothingChanges)
{
    temp_dir dir;
    sample(dir.path());
    const std::string d = tool_path(dir.path());
    const run_result r = run_cfgset({"--porcelain", "--diff", d, "cdestar", "C"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("--- ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nchanged\t-\tcdestar\t1\treplaced\n")) << r.out;
    // The harness takes a Windows program's CR LF for a console's line end.
    const std::string cr = windows_tool() ? "" : "\r";
    EXPECT_NE(r.out.find("\n-cdestar = \"A,B\"" + cr + "\n+cdestar = \"A,B,C\"" + cr + "\n"),
              std::string::npos)
        << r.out;
    const run_result again = run_cfgset({"--porcelain", "--diff", d, "cdestar", "C"});
    EXPECT_EQ(again.out, "unchanged\t-\tcdestar\t-\tkept\n");
}

// A reader gone from stdout: status 1 and one line, never death by
// SIGPIPE, whether the caller's shell ignores the signal or not.  A diff
// that cannot be written stops the run before the rename; porcelain lines
// that cannot are said with whether config.dat was updated.  (A closed
// fd 1 is the null device from the start of the run, so a diff to it is
// written, and the update goes on.)  A shell, a pipe and a signal: no
// rows of run_table.h.
struct pipe_case : cases::named {
    std::vector<std::string> args; // before DIR
    std::string err;               // after "cfgset: stdout: Broken pipe"
    bool updated;
};

const pipe_case PIPE_CASES[] = {
    {"diff", {"--diff"}, "", false},
    {"diff_and_porcelain", {"--diff", "--porcelain"}, "", false},
    {"porcelain_after_the_rename", {"--porcelain"}, " (config.dat is updated)", true},
    {"porcelain_of_a_dry_run", {"--porcelain", "--dry-run"}, "", false},
};

using ClosedPipeTest = testing::TestWithParam<pipe_case>;

TEST_P(ClosedPipeTest, IsStatusOneAndOneLine)
{
    const pipe_case &c = GetParam();
    SKIP_ON_WINDOWS("POSIX descriptors and signals");
    for (const std::string trap : {"", "trap '' PIPE; "}) {
        temp_dir dir;
        sample(dir.path());
        std::string call = std::string("'") + CFGSET_BIN + "'";
        for (const std::string &a : c.args)
            call += " " + a;
        call += " '" + dir.path().string() + "' support V";
        std::string script = trap;
        script += "{ sleep 0.3; " + call + "; echo $? >&2; } | true";
        const run_result r = run_command({"sh", "-c", script});
        EXPECT_EQ(r.err, "cfgset: stdout: Broken pipe" + c.err + "\n1\n") << trap;
        EXPECT_EQ(read_file(dir / "config.dat") != SAMPLE, c.updated) << trap;
        EXPECT_FALSE(has_temp(dir.path())) << trap;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedPipeTest, testing::ValuesIn(PIPE_CASES), cases::case_name);

// stdout closed: the null device takes the diff, and the update goes on.
TEST(Diff, ToAClosedStdoutIsWritten)
{
    SKIP_ON_WINDOWS("POSIX descriptors");
    temp_dir dir;
    sample(dir.path());
    const std::string call =
        std::string("'") + CFGSET_BIN + "' --diff '" + dir.path().string() + "' support V";
    const run_result r = run_command({"sh", "-c", call + " >&-; echo $? >&2"});
    EXPECT_EQ(r.err, "0\n");
    EXPECT_NE(read_file(dir / "config.dat"), SAMPLE);
    EXPECT_FALSE(has_temp(dir.path()));
}

} // namespace
