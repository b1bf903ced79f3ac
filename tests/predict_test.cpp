// The dry run predicts the real run: for every state the real run
// decides without writing, --dry-run --porcelain prints what --porcelain
// prints, on stdout and stderr, and exits with the same status.  Each row
// runs both ways, in two directories set up alike.
#include "harness.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Used both as the user that runs cfgset and as the owner foreign_stale_temp_sticky gives
// config.dat. The two must be the same user, or that row would no longer be about the stale
// config.$$$ alone.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Sets dir up; false (and why) where this system cannot.
using setup_fn = bool (*)(const fs::path &dir, std::string &why);

// A state of the directory, a call, and what the real run must make of it. The dry run has no
// columns of its own, since it is compared with the real one.
struct predict_case : cases::named {
    // Also compared by address in the test below to find the rows that take root, so a new setup
    // that needs root has to be added there.
    setup_fn setup;
    std::vector<std::string> args; // after --porcelain; "%D" stands for the directory
    // Tab-separated, one line a key. The last field tells of the file and not of the key: in
    // "set_each_its_own" cdestar is unchanged but its line ends in "replaced", because support
    // changed in the same run.
    std::string out;
    // Without --strict each row wants 0, even where nothing could be written. With it the rows
    // want 2 for an unknown key, 3 for a missing or non-regular file, 4 for no usable line and 5
    // for a write that is refused; a value already there stays 0.
    int status;
    std::optional<std::string> after = std::nullopt; // the real run's config.dat; none: as it was
    // Changes the user of the cfgset run alone. The setup still runs as root, which is how a row
    // gets files that belong to somebody else.
    bool as_nobody = false;
};

// Compared byte for byte with config.dat, so the CR LF ends, the comment and the spacing of the
// untouched lines are part of the expectation.
const std::string CHANGED = "; settings\r\nsupport = \"V\"\r\ncdlpath = \"C:/OLD/CDL\" ; "
                            "library\r\ncdestar = \"A,B\"\r\nother   = \"x\"\r\n";

// The common start of most setups. Those that lock the file or directory call it first, as
// config.dat could not be written afterwards.
bool sample(const fs::path &d, std::string &)
{
    write_file(d / "config.dat", SAMPLE);
    return true;
}
bool lf_file(const fs::path &d, std::string &)
{
    // Ends in LF alone, so a run has something to write even when its key is skipped: the row for
    // foobarx wants "skipped" together with "replaced" and CR LF in the file.
    write_file(d / "config.dat", "support \"a\"\ncdestar \"A\"\n");
    return true;
}
// The value is listed on the second of two list lines, after the copy has
// edited the first.
bool listed_on_a_later_line(const fs::path &d, std::string &)
{
    write_file(d / "config.dat", "cdestar = \"SCREEN\"\r\ncdestar = \"PLOTTER\"\r\n");
    return true;
}
// Lines of the key without their quotes, which no rule edits; with the
// value, once, on a line that has them.
bool no_field(const fs::path &d, std::string &)
{
    // The key stands on a line, but with no quoted field to put a value in. The rows want
    // "no-line" for it, the same reason as for a key with no line at all.
    write_file(d / "config.dat", "support noquotes\r\ncdestar none\r\n");
    return true;
}
bool no_field_and_value_there(const fs::path &d, std::string &)
{
    // The second line already holds V, so the unusable first one must not count: the strict row
    // wants "unchanged" and 0, not "no-line" and 4.
    write_file(d / "config.dat", "support noquotes\r\nsupport \"V\"\r\n");
    return true;
}
bool nothing(const fs::path &, std::string &)
{
    // The directory stays empty, which makes config.dat missing.
    return true;
}
bool directory(const fs::path &d, std::string &)
{
    fs::create_directory(d / "config.dat");
    return true;
}
bool read_only(const fs::path &d, std::string &why)
{
    sample(d, why);
    // This row is not limited to root but runs under root as well, whom mode bits do not stop from
    // writing. The expected "read-only" can't rest on a failed open there.
    fs::permissions(d / "config.dat", fs::perms(0444));
    return true;
}
bool temp_in_the_way(const fs::path &d, std::string &why)
{
    sample(d, why);
    // A directory with something in it can be neither unlinked nor removed as an empty one, so the
    // name config.$$$ stays taken.
    fs::create_directories(d / "config.$$$" / "in-the-way");
    return true;
}
// Sets an inode flag, or gives the reason why not. The reason is what turns a missing chattr or a
// file system without such flags into a skipped row instead of a failed one.
bool attribute(const fs::path &target, const char *flag, std::string &why)
{
    if (!have_command("chattr") || run_command({"chattr", flag, target.string()}).status != 0) {
        why = std::string("chattr ") + flag + " cannot be set here";
        return false;
    }
    return true;
}
bool immutable_file(const fs::path &d, std::string &why)
{
    return sample(d, why) && attribute(d / "config.dat", "+i", why);
}
bool append_only_file(const fs::path &d, std::string &why)
{
    return sample(d, why) && attribute(d / "config.dat", "+a", why);
}
bool append_only_directory(const fs::path &d, std::string &why)
{
    // Names can still be added to such a directory but not removed or renamed, so config.$$$ could
    // be created and the rename would then fail.
    return sample(d, why) && attribute(d, "+a", why);
}
bool immutable_directory(const fs::path &d, std::string &why)
{
    // No name can be added here either, yet the row wants "not-permitted", not the "no-temp" of a
    // directory closed by its mode.
    return sample(d, why) && attribute(d, "+i", why);
}
bool read_only_mount(const fs::path &d, std::string &why)
{
    sample(d, why);
    // Takes two calls: the first binds the directory onto itself to make it a mount point, and the
    // remount then makes that mount read-only. If the second fails, the bind is left for undo to
    // take away.
    if (mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, d.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = "no read-only bind mount here";
        return false;
    }
    return true;
}
// A shared 1777 folder holding root's stale config.$$$, worked in by
// another user whose config.dat it is.
bool foreign_stale_temp_sticky(const fs::path &d, std::string &why)
{
    sample(d, why);
    write_file(d / "config.$$$", "stale");
    // In a sticky directory a file can be removed or renamed by its owner, the directory's owner
    // or root. The caller owns config.dat but not config.$$$, so it can't clear the stale copy:
    // "no-temp".
    fs::permissions(d, fs::perms(01777));
    return chown((d / "config.dat").c_str(), NOBODY, NOGROUP) == 0;
}
// root's config.dat, writable by all, in a shared 1777 folder: another
// user may write it but may not rename over it there.
bool foreign_file_sticky(const fs::path &d, std::string &why)
{
    sample(d, why);
    // Mode 0666 lets the other user open the file for writing and 01777 lets it create config.$$$,
    // which leaves the rename as the one step that is refused.
    fs::permissions(d / "config.dat", fs::perms(0666));
    fs::permissions(d, fs::perms(01777));
    return true;
}
// config.dat the caller may write, in a directory it may not.
bool directory_not_writable(const fs::path &d, std::string &why)
{
    sample(d, why);
    // The directory itself is left as run_in made it, owned by root. With the usual umask another
    // user can't create config.$$$ in it, although config.dat is open to all.
    fs::permissions(d / "config.dat", fs::perms(0666));
    return true;
}

// Anything a row set on the directory goes, so that it can be removed.
void undo(const fs::path &d)
{
    // Called after every row, whatever it set, so a umount with nothing mounted is expected to
    // fail and its result is not looked at.
    umount(d.c_str());
    if (have_command("chattr"))
        run_command({"chattr", "-i", "-a", d.string(), (d / "config.dat").string()});
}

// One row a case, laid out by hand.
// clang-format off
const predict_case PREDICT_CASES[] = {
    {"changed", sample, {"%D", "support", "V"}, "changed\t-\tsupport\t1\treplaced\n", 0, CHANGED},
    {"value_there", sample, {"%D", "support", "C:\\OLD\\SUP"}, "unchanged\t-\tsupport\t-\tkept\n", 0},
    {"listed", sample, {"%D", "cdestar", "B"}, "unchanged\t-\tcdestar\t-\tkept\n", 0},
    {"listed_on_a_later_line", listed_on_a_later_line, {"%D", "cdestar", "PLOTTER"},
     "unchanged\t-\tcdestar\t-\tkept\n", 0},
    {"listed_on_a_later_line_strict", listed_on_a_later_line, {"--strict", "%D", "cdestar", "PLOTTER"},
     "unchanged\t-\tcdestar\t-\tkept\n", 0},
    {"unknown_key", sample, {"%D", "foobarx", "V"}, "skipped\tunknown-key\tfoobarx\t-\tkept\n", 0},
    {"unknown_key_line_ends", lf_file, {"%D", "foobarx", "V"},
     "skipped\tunknown-key\tfoobarx\t-\treplaced\n", 0, "support \"a\"\r\ncdestar \"A\"\r\n"},
    {"no_line", sample, {"%D", "lsppath", "V"}, "skipped\tno-line\tlsppath\t-\tkept\n", 0},
    {"no_field", no_field, {"%D", "support", "V"}, "skipped\tno-line\tsupport\t-\tkept\n", 0},
    {"no_field_strict", no_field, {"--strict", "%D", "support", "V"},
     "skipped\tno-line\tsupport\t-\tkept\n", 4},
    {"no_field_list_strict", no_field, {"--strict", "%D", "cdestar", "A"},
     "skipped\tno-line\tcdestar\t-\tkept\n", 4},
    {"no_field_remove_strict", no_field, {"--strict", "--remove", "%D", "cdestar", "A"},
     "skipped\tno-line\tcdestar\t-\tkept\n", 4},
    {"no_field_and_value_there_strict", no_field_and_value_there, {"--strict", "%D", "support", "V"},
     "unchanged\t-\tsupport\t-\tkept\n", 0},
    {"set_each_its_own", sample, {"--set", "%D", "cdestar", "B", "support", "V", "foobarx", "X"},
     "unchanged\t-\tcdestar\t-\treplaced\nchanged\t-\tsupport\t1\treplaced\n"
     "skipped\tunknown-key\tfoobarx\t-\treplaced\n", 0, CHANGED},
    {"strict_no_line", sample, {"--strict", "--set", "%D", "support", "V", "lsppath", "W"},
     "skipped\t-\tsupport\t-\tkept\nskipped\tno-line\tlsppath\t-\tkept\n", 4},
    {"strict_unknown_key", sample, {"--strict", "%D", "suport", "V"},
     "skipped\tunknown-key\tsuport\t-\tkept\n", 2},
    {"remove_listed", sample, {"--remove", "%D", "cdestar", "A"}, "changed\t-\tcdestar\t1\treplaced\n",
     0, "; settings\r\nsupport = \"C:/OLD/SUP\"\r\ncdlpath = \"C:/OLD/CDL\" ; library\r\n"
        "cdestar = \"B\"\r\nother   = \"x\"\r\n"},
    {"remove_not_listed", sample, {"--remove", "%D", "cdestar", "C"}, "unchanged\t-\tcdestar\t-\tkept\n", 0},
    {"missing", nothing, {"%D", "support", "V"}, "skipped\tmissing\tsupport\t-\tkept\n", 0},
    {"strict_missing", nothing, {"--strict", "%D", "support", "V"}, "skipped\tmissing\tsupport\t-\tkept\n", 3},
    {"not_regular", directory, {"--strict", "%D", "support", "V"}, "skipped\tnot-regular\tsupport\t-\tkept\n", 3},
    {"mode_read_only", read_only, {"%D", "support", "V"}, "skipped\tread-only\tsupport\t-\tkept\n", 0},
    {"mode_read_only_strict", read_only, {"--strict", "%D", "support", "V"}, "skipped\tread-only\tsupport\t-\tkept\n", 5},
    {"mode_read_only_value_there", read_only, {"--strict", "%D", "support", "C:/OLD/SUP"}, "unchanged\t-\tsupport\t-\tkept\n", 0},
    {"temp_in_the_way", temp_in_the_way, {"--strict", "%D", "support", "V"}, "skipped\tno-temp\tsupport\t-\tkept\n", 5},
    {"immutable_file", immutable_file, {"--strict", "%D", "support", "V"}, "skipped\tnot-permitted\tsupport\t-\tkept\n", 5},
    {"append_only_file", append_only_file, {"%D", "support", "V"}, "skipped\tnot-permitted\tsupport\t-\tkept\n", 0},
    {"append_only_file_strict", append_only_file, {"--strict", "%D", "support", "V"}, "skipped\tnot-permitted\tsupport\t-\tkept\n", 5},
    {"append_only_file_value_there", append_only_file, {"--strict", "%D", "cdestar", "A"}, "unchanged\t-\tcdestar\t-\tkept\n", 0},
    {"append_only_directory", append_only_directory, {"--strict", "%D", "support", "V"}, "skipped\tnot-permitted\tsupport\t-\tkept\n", 5},
    {"immutable_directory", immutable_directory, {"%D", "support", "V"}, "skipped\tnot-permitted\tsupport\t-\tkept\n", 0},
    {"read_only_mount", read_only_mount, {"--strict", "%D", "support", "V"}, "skipped\tread-only\tsupport\t-\tkept\n", 5},
    {"foreign_stale_temp_in_a_sticky_directory", foreign_stale_temp_sticky, {"%D", "support", "V"},
     "skipped\tno-temp\tsupport\t-\tkept\n", 0, std::nullopt, true},
    {"foreign_file_in_a_sticky_directory", foreign_file_sticky, {"%D", "support", "V"},
     "skipped\tnot-permitted\tsupport\t-\tkept\n", 0, std::nullopt, true},
    {"foreign_file_in_a_sticky_directory_strict", foreign_file_sticky, {"--strict", "%D", "support", "V"},
     "skipped\tnot-permitted\tsupport\t-\tkept\n", 5, std::nullopt, true},
    {"directory_not_writable", directory_not_writable, {"--strict", "%D", "support", "V"},
     "skipped\tno-temp\tsupport\t-\tkept\n", 5, std::nullopt, true},
};
// clang-format on

// The directory as the tool names it, whichever of the forms it takes:
// on Windows the one it was given, or one it resolved.
std::string with_dir(std::string text, const fs::path &dir)
{
    // The form with "Z:" has to go before the bare path it contains; the other way round "Z:"
    // would be left in front of "%D".
    for (const std::string &form : {tool_path(dir), "Z:" + dir.string(), dir.string()})
        for (std::size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + 2))
            text.replace(at, form.size(), "%D");
    return text;
}

// Left at its defaults when the setup failed, so the reason must be looked at before anything in
// here.
struct one_run {
    run_result r;
    std::map<std::string, std::string> before, after;
    // Stays empty when config.dat is missing or is not a regular file.
    std::string config;
};

// Sets up a directory of its own for one of the two runs, runs cfgset between two snapshots and
// undoes the setup. Separate directories keep what the real run writes away from the dry run.
one_run run_in(const predict_case &c, const fs::path &top, bool dry, std::string &why)
{
    const fs::path dir = top / (dry ? "dry" : "real");
    fs::create_directories(dir);
    one_run got;
    if (!c.setup(dir, why)) {
        // A failed setup may have got halfway, as with a bind mount whose remount was refused.
        undo(dir);
        return got;
    }
    // Modifiers go before the row's own words, because after DIR they would count as operands.
    std::vector<std::string> args = {"--porcelain"};
    if (dry)
        args.push_back("--dry-run");
    for (const std::string &a : c.args)
        args.push_back(a == "%D" ? tool_path(dir) : a);
    run_options opt;
    opt.timeout_seconds = 10;
    if (c.as_nobody) {
        opt.as_uid = NOBODY;
        opt.as_gid = NOGROUP;
    }
    got.before = snapshot(dir);
    got.r = run_cfgset(args, opt);
    // Taken before undo, so that both snapshots see the directory under the same flags and mounts.
    got.after = snapshot(dir);
    // With an error code the check answers false for a path it can't look up instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(dir / "config.dat", ec))
        got.config = read_file(dir / "config.dat");
    undo(dir);
    // The two runs name different directories, "real" and "dry"; with both written as "%D" their
    // messages can be compared.
    got.r.err = with_dir(got.r.err, dir);
    return got;
}

using PredictTest = testing::TestWithParam<predict_case>;

TEST_P(PredictTest, DryRunSaysWhatTheRealRunDoes)
{
    const predict_case &c = GetParam();
    // Everyone else skips these rows, while the remaining ones run for any user and on Windows
    // too.
    const bool needs_root = c.as_nobody || c.setup == immutable_file ||
                            c.setup == append_only_file || c.setup == append_only_directory ||
                            c.setup == immutable_directory || c.setup == read_only_mount;
    if (needs_root) {
        SKIP_ON_WINDOWS("POSIX owners, attributes and mounts");
    }
    if (needs_root && !as_root())
        GTEST_SKIP() << "takes root";
    temp_dir top;
    // Another user needs search permission on the parent to reach the directories below it, or the
    // as_nobody rows would fail for the wrong reason.
    fs::permissions(top.path(), fs::perms(0755));
    std::string why;
    const one_run real = run_in(c, top.path(), false, why);
    if (!why.empty())
        GTEST_SKIP() << why;
    const one_run dry = run_in(c, top.path(), true, why);
    // The table is held against the real run and the dry run against the real one, so a failure
    // shows which of them moved. The text on stderr is not in the table; the two runs only have to
    // agree on it.
    EXPECT_EQ(real.r.out, c.out);
    EXPECT_EQ(real.r.status, c.status) << real.r.err;
    EXPECT_EQ(dry.r.out, real.r.out);
    EXPECT_EQ(dry.r.status, real.r.status);
    EXPECT_EQ(dry.r.err, real.r.err);
    EXPECT_EQ(dry.after, dry.before) << "the dry run wrote";
    if (c.after) {
        EXPECT_EQ(real.config, *c.after);
    } else {
        // Compares the whole snapshot rather than config.dat alone, so that a config.$$$ left
        // behind would show as well.
        EXPECT_EQ(real.after, real.before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PredictTest, testing::ValuesIn(PREDICT_CASES), cases::case_name);

} // namespace
