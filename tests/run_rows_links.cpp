// The end-to-end rows of links a hostile user or a deploy leaves: a link
// to a config.$$$, a link of another user, a "\" in a link's name; all
// run as DIR "app" below the test's directory (run_table.h).
#include "run_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

// Another user, for links and files that are not the caller's.
constexpr uid_t OTHER_USER = 1234;

void link_owned_by(const fs::path &target, const fs::path &link, uid_t owner)
{
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
}

// The set-ups get DIR, top/app; they make what lies beside it in top.
void link_to_temp_elsewhere(const fs::path &app)
{
    fs::create_directories(app.parent_path() / "real");
    write_file(app.parent_path() / "real" / "config.$$$", SAMPLE);
    fs::create_symlink("../real/config.$$$", app / "config.dat");
}

void link_to_temp_beside(const fs::path &app)
{
    write_file(app / "config.$$$", SAMPLE);
    fs::create_symlink("config.$$$", app / "config.dat");
}

// Where the file system folds case, CONFIG.$$$ is the directory's
// config.$$$; the name alone must tell, whatever the inode numbers say.
void link_to_temp_in_capitals(const fs::path &app)
{
    write_file(app / "CONFIG.$$$", SAMPLE);
    fs::create_symlink("CONFIG.$$$", app / "config.dat");
}

void foreign_link_to_root_file(const fs::path &app)
{
    write_file(app.parent_path() / "passwd", "root:x:0:0::/root:/bin/sh\n");
    link_owned_by(app.parent_path() / "passwd", app / "config.dat", OTHER_USER);
}

// DIR itself a link of another user's, made in place of the directory.
void foreign_link_on_the_way(const fs::path &app)
{
    fs::remove(app);
    fs::create_directories(app.parent_path() / "etc");
    write_file(app.parent_path() / "etc" / "config.dat", SAMPLE);
    link_owned_by("etc", app, OTHER_USER);
}

// The kernel's rule: a link may come from the file's own owner.
void link_of_the_files_owner(const fs::path &app)
{
    const fs::path theirs = app.parent_path() / "theirs.dat";
    write_file(theirs, SAMPLE);
    ASSERT_EQ(chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
    link_owned_by(theirs, app / "config.dat", OTHER_USER);
}

// "\" is an ordinary character of a name a link holds: only the name the
// tool builds from DIR has it as a separator.
void link_with_a_backslash(const fs::path &app)
{
    write_file(app / "real\\cfg.dat", SAMPLE);
    write_file(app / "real\\config.$$$", "unrelated\n");
    fs::create_symlink("real\\cfg.dat", app / "config.dat");
}

const std::string NAMES_TEMP =
    "cfgset: app/config.dat: is config.$$$ itself, which the update would overwrite\n";
const std::string FOREIGN = "cfgset: app/config.dat: not following a link owned by another user\n";

// One row a case, laid out by hand.  Under Wine a symbolic link is not
// seen as one: POSIX rows all.
// clang-format off
const run_row ROWS[] = {
    {"link_to_a_temp_name_elsewhere", on::posix, link_to_temp_elsewhere, {"app", "cdestar", "A"}, 1, "",
     NAMES_TEMP, UNCHANGED, "app"},
    {"link_to_the_temp_name_beside", on::posix, link_to_temp_beside, {"app", "support", "V"}, 1, "",
     NAMES_TEMP, UNCHANGED, "app"},
    {"link_to_the_temp_name_in_capitals", on::posix, link_to_temp_in_capitals, {"app", "support", "V"}, 1, "",
     NAMES_TEMP, UNCHANGED, "app"},
    // Only root can give a link to another user.
    {"foreign_link_to_a_root_file", on::posix_root, foreign_link_to_root_file, {"app", "support", "V"}, 1, "",
     FOREIGN, UNCHANGED, "app"},
    {"foreign_link_on_the_way", on::posix_root, foreign_link_on_the_way, {"app", "support", "V"}, 1, "",
     FOREIGN, UNCHANGED, "app"},
    {"link_of_the_files_owner", on::posix_root, link_of_the_files_owner, {"app", "support", "V"}, 0, "", "",
     CHANGED_SAMPLE, "app"},
    {"link_with_a_backslash", on::posix, link_with_a_backslash, {"app", "support", "V"}, 0, "", "",
     CHANGED_SAMPLE, "app"},
};
// clang-format on

} // namespace

std::span<const run_row> link_rows()
{
    return ROWS;
}
