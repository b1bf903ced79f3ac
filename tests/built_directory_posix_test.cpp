// DIR as the POSIX build names files in it: every "\" or pair of them is
// one "/", at the start as anywhere, so a Windows share or device prefix
// names a rooted directory.  Built for Linux only, as src/linux/ is.
#include "sys.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace
{

struct dir_case : cases::named {
    std::string dir;
    std::string built;
};

const dir_case DIR_CASES[] = {
    {"drive", "C:\\cad", "C:/cad"},
    {"share", "\\\\server\\share\\cad", "/server/share/cad"},
    {"share_with_slashes", "//server/share/cad", "//server/share/cad"},
    {"share_doubled", "\\\\\\\\server\\\\share", "//server/share"},
    {"long", "\\\\?\\C:\\cad", "/?/C:/cad"},
    {"root_doubled", "\\\\", "/"},
};

using BuiltDirectoryTest = testing::TestWithParam<dir_case>;

TEST_P(BuiltDirectoryTest, ConvertsEverySeparator)
{
    EXPECT_EQ(built_directory(GetParam().dir), GetParam().built);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltDirectoryTest, testing::ValuesIn(DIR_CASES), cases::case_name);

} // namespace
