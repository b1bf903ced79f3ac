// What config.dat carries besides its bytes, kept by the built cfgset
// through the copy that replaces it: mode, owner, extended attributes and
// ACLs, but not an ACL the copy would inherit from its directory.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

TEST(Metadata, PermissionsOwnerAndAttributesAreKept)
{
    SKIP_ON_WINDOWS("POSIX modes, owners and extended attributes");
    temp_dir dir;
    const fs::path config = dir / "config.dat";
    write_file(config, SAMPLE);
    chmod(config.c_str(), 0640);
    const bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(config.c_str(), 1234, 5678), 0);
    }
    const bool has_xattr = setxattr(config.c_str(), "user.cfgset-test", "kept", 4, 0) == 0;
    const run_result r = run_cfgset({tool_path(dir.path()), "support", "V"});
    expect_quiet_success(r, dir.path());
    struct stat st {
    };
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (as_root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    if (has_xattr) {
        char value[16] = {};
        EXPECT_EQ(getxattr(config.c_str(), "user.cfgset-test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

// POSIX ACLs travel as an extended attribute of their own.
TEST(Metadata, PosixAclIsKept)
{
    SKIP_ON_WINDOWS("POSIX ACLs");
    if (!have_command("setfacl"))
        GTEST_SKIP() << "setfacl is not installed";
    temp_dir dir;
    const std::string config = (dir / "config.dat").string();
    write_file(config, SAMPLE);
    const run_result set = run_command({"setfacl", "-m", "u:1234:rw,g:5678:r", config});
    if (set.status != 0)
        GTEST_SKIP() << "no ACLs on this file system: " << set.err;
    const std::string before = run_command({"getfacl", "-c", config}).out;
    ASSERT_NE(before.find("user:1234:rw-"), std::string::npos) << before;
    expect_quiet_success(run_cfgset({tool_path(dir.path()), "support", "V"}), dir.path());
    EXPECT_EQ(run_command({"getfacl", "-c", config}).out, before);
    EXPECT_NE(read_file(config).find("support = \"V\""), std::string::npos);
}

// A new file in a directory with a default ACL inherits an access ACL the
// old config.dat never had; the copy must not keep it.
TEST(Metadata, InheritedAclIsNotKept)
{
    SKIP_ON_WINDOWS("POSIX ACLs");
    if (!have_command("setfacl"))
        GTEST_SKIP() << "setfacl is not installed";
    temp_dir dir;
    const std::string config = (dir / "config.dat").string();
    write_file(config, SAMPLE);
    chmod(config.c_str(), 0660);
    const run_result set = run_command({"setfacl", "-d", "-m", "u:nobody:rw", dir.path().string()});
    if (set.status != 0)
        GTEST_SKIP() << "no ACLs on this file system: " << set.err;
    const std::string before = run_command({"getfacl", "-c", config}).out;
    expect_quiet_success(run_cfgset({dir.path().string(), "support", "V"}), dir.path());
    EXPECT_EQ(run_command({"getfacl", "-c", config}).out, before);
    struct stat st {
    };
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

} // namespace
