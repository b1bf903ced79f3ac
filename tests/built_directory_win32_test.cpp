// DIR as the Windows build names files in it: a share or a device prefix
// stays whole, the rest converts as everywhere.  Built for Windows only,
// as src/win32/ is.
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
    {"drive_doubled_trailing", "C:\\\\cad\\\\", "C:/cad/"},
    {"rooted", "\\cad", "/cad"},
    {"root_alone", "\\", "/"},
    {"root_doubled", "\\\\", "/"},
    {"share", "\\\\server\\share\\cad", "\\\\server/share/cad"},
    {"share_with_slashes", "//server/share/cad", "\\\\server/share/cad"},
    {"share_doubled", "\\\\\\\\server\\\\share\\\\cad", "\\\\server/share/cad"},
    {"share_mixed", "/\\server\\share", "\\\\server/share"},
    {"long", "\\\\?\\C:\\cad", "\\\\?\\C:/cad"},
    {"long_doubled", "\\\\\\\\?\\\\C:\\\\cad", "\\\\?\\C:/cad"},
    {"long_share", "\\\\?\\UNC\\server\\share\\cad", "\\\\?\\UNC/server/share/cad"},
    {"device", "\\\\.\\C:\\cad", "\\\\.\\C:/cad"},
    {"question_mark_folder", "\\\\?cad\\x", "\\\\?cad/x"},
};

using BuiltDirectoryTest = testing::TestWithParam<dir_case>;

TEST_P(BuiltDirectoryTest, KeepsSharesAndDevices)
{
    EXPECT_EQ(built_directory(GetParam().dir), GetParam().built);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltDirectoryTest, testing::ValuesIn(DIR_CASES), cases::case_name);

} // namespace
