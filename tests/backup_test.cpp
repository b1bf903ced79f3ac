// --backup=NAME: the old config.dat kept as NAME beside it, only when the
// file is replaced, and said in the porcelain lines' sixth field.
#include "harness.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

constexpr const char *NAME = "config.dat.bak";
const std::string ELSE = "what the user kept there\n";

struct backup_case : cases::named {
    std::vector<std::string> args; // %D: the directory
    std::string in = SAMPLE;       // config.dat before
    bool name_taken = false;       // NAME holds ELSE before the run
    int status = 0;
    std::string out;
    std::string err;                 // %D: the directory
    bool replaced = true;            // config.dat holds something new after
    std::optional<std::string> kept; // what NAME holds after; none: no NAME
};

const backup_case BACKUP_CASES[] = {
    {"changed",
     {"--porcelain", "--backup=config.dat.bak", "%D", "support", "D:\\NEW"},
     SAMPLE,
     false,
     0,
     "changed\t-\tsupport\t1\treplaced\tconfig.dat.bak\n",
     "",
     true,
     SAMPLE},
    {"the_default_call_is_silent",
     {"--backup=config.dat.bak", "%D", "support", "D:\\NEW"},
     SAMPLE,
     false,
     0,
     "",
     "",
     true,
     SAMPLE},
    {"value_there_already_makes_none",
     {"--porcelain", "--backup=config.dat.bak", "%D", "support", "C:/OLD/SUP"},
     SAMPLE,
     false,
     0,
     "unchanged\t-\tsupport\t-\tkept\t-\n",
     "",
     false,
     std::nullopt},
    {"listed_makes_none",
     {"--porcelain", "--backup=config.dat.bak", "%D", "cdestar", "B"},
     SAMPLE,
     false,
     0,
     "unchanged\t-\tcdestar\t-\tkept\t-\n",
     "",
     false,
     std::nullopt},
    // Every line gets the field, the setting that changed nothing too.
    {"set_every_line",
     {"--porcelain", "--backup=config.dat.bak", "--set", "%D", "support", "D:/NEW", "cdestar", "A"},
     SAMPLE,
     false,
     0,
     "changed\t-\tsupport\t1\treplaced\tconfig.dat.bak\n"
     "unchanged\t-\tcdestar\t-\treplaced\tconfig.dat.bak\n",
     "",
     true,
     SAMPLE},
    // Replaced for its line ends alone: the old bytes are kept all the same.
    {"line_ends_alone",
     {"--porcelain", "--backup=config.dat.bak", "%D", "units", "X"},
     "support = \"C:/A\"\n",
     false,
     0,
     "skipped\tunknown-key\tunits\t-\treplaced\tconfig.dat.bak\n",
     "",
     true,
     "support = \"C:/A\"\n"},
    {"strict_stop_makes_none",
     {"--porcelain", "--strict", "--backup=config.dat.bak", "--set", "%D", "support", "D:/NEW",
      "lsppath", "X"},
     "support = \"C:/A\"\r\n",
     false,
     4,
     "skipped\t-\tsupport\t-\tkept\t-\nskipped\tno-line\tlsppath\t-\tkept\t-\n",
     "cfgset: %D/config.dat: no line begins with 'lsppath'\n",
     false,
     std::nullopt},
    {"dry_run_makes_none",
     {"--porcelain", "--dry-run", "--backup=config.dat.bak", "%D", "support", "D:\\NEW"},
     SAMPLE,
     false,
     0,
     "changed\t-\tsupport\t1\treplaced\tconfig.dat.bak\n",
     "",
     false,
     std::nullopt},
    // A file of that name is never replaced: the run stops, nothing written,
    // and the dry run foresees it.
    {"name_taken",
     {"--porcelain", "--backup=config.dat.bak", "%D", "support", "D:\\NEW"},
     SAMPLE,
     true,
     1,
     "failed\tio\tsupport\t-\tkept\t-\n",
     "cfgset: %D/config.dat.bak: File exists\n",
     false,
     ELSE},
    {"name_taken_dry_run",
     {"--porcelain", "--dry-run", "--backup=config.dat.bak", "%D", "support", "D:\\NEW"},
     SAMPLE,
     true,
     1,
     "failed\tio\tsupport\t-\tkept\t-\n",
     "cfgset: %D/config.dat.bak: File exists\n",
     false,
     ELSE},
    {"name_taken_nothing_to_do",
     {"--porcelain", "--backup=config.dat.bak", "%D", "cdestar", "A"},
     SAMPLE,
     true,
     0,
     "unchanged\t-\tcdestar\t-\tkept\t-\n",
     "",
     false,
     ELSE},
};

std::string with_dir(std::string text, const std::string &dir)
{
    for (std::size_t at; (at = text.find("%D")) != std::string::npos;)
        text.replace(at, 2, dir);
    return text;
}

using BackupTest = testing::TestWithParam<backup_case>;

TEST_P(BackupTest, KeepsTheOldFileOnlyWhenReplaced)
{
    SKIP_ON_WINDOWS("the table holds the POSIX words of its messages");
    const backup_case &c = GetParam();
    temp_dir dir;
    write_file(dir / "config.dat", c.in);
    if (c.name_taken)
        write_file(dir / NAME, ELSE);
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(with_dir(a, tool_path(dir.path())));
    const run_result r = run_cfgset(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, with_dir(c.err, dir.path().string()));
    EXPECT_EQ(read_file(dir / "config.dat") != c.in, c.replaced);
    if (c.kept) {
        EXPECT_EQ(read_file(dir / NAME), *c.kept);
    } else {
        EXPECT_FALSE(fs::exists(dir / NAME));
    }
    EXPECT_FALSE(has_temp(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, BackupTest, testing::ValuesIn(BACKUP_CASES), cases::case_name);

// Where the file system has hard links, the backup is the old file itself:
// its inode, owner, mode and times, for no copy at all.
TEST(Backup, IsTheOldFileItselfByAHardLink)
{
    SKIP_ON_WINDOWS("inode numbers and modes are POSIX's");
    temp_dir dir;
    write_file(dir / "config.dat", SAMPLE);
    ASSERT_EQ(::chmod((dir / "config.dat").c_str(), 0640), 0);
    struct stat old {
    }, kept{}, now{};
    ASSERT_EQ(::stat((dir / "config.dat").c_str(), &old), 0);
    const run_result r =
        run_cfgset({"--backup=config.dat.bak", tool_path(dir.path()), "support", "D:/NEW"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(::stat((dir / NAME).c_str(), &kept), 0);
    ASSERT_EQ(::stat((dir / "config.dat").c_str(), &now), 0);
    EXPECT_EQ(kept.st_ino, old.st_ino);
    EXPECT_EQ(kept.st_nlink, 1u);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    EXPECT_EQ(kept.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_NE(now.st_ino, old.st_ino);
}

// Through a link, the old file is kept beside the file itself, where
// config.$$$ goes, so that the hard link stays on its file system.
TEST(Backup, GoesBesideTheFileALinkNames)
{
    SKIP_ON_WINDOWS("a symbolic link");
    temp_dir dir;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "d");
    write_file(dir / "real" / "config.dat", SAMPLE);
    fs::create_symlink("../real/config.dat", dir / "d" / "config.dat");
    const run_result r = run_cfgset(
        {"--porcelain", "--backup=config.dat.bak", tool_path(dir / "d"), "support", "D:/NEW"});
    EXPECT_EQ(r.out, "changed\t-\tsupport\t1\treplaced\tconfig.dat.bak\n");
    EXPECT_EQ(read_file(dir / "real" / NAME), SAMPLE);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "d" / NAME)));
}

} // namespace
