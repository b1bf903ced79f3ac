// DIR as the Windows build names files in it: a share or a device prefix
// stays whole, the rest converts as everywhere; config.dat's name in it
// has one separator wherever DIR had a run of them.  Built for Windows
// only, as src/win32/ is.
#include "sys.h"

#include "handles.h"
#include "names.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace
{

// One DIR as given and the text built_directory must make of it. The rows are written as C++
// literals, so "\\\\" in the source is two backslashes at run time.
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

struct name_case : cases::named {
    std::string dir;
    std::wstring config; // the name of config.dat the calls are given
};

const name_case NAME_CASES[] = {
    {"long_trailing", "\\\\?\\C:\\x\\dir\\", L"\\\\?\\C:\\x\\dir\\config.dat"},
    {"long_doubled_trailing", "\\\\?\\C:\\x\\dir\\\\", L"\\\\?\\C:\\x\\dir\\config.dat"},
    {"long_share_trailing", "\\\\?\\UNC\\srv\\share\\dir\\",
     L"\\\\?\\UNC\\srv\\share\\dir\\config.dat"},
    {"long_share_lower_case", "\\\\?\\unc\\srv\\share\\", L"\\\\?\\unc\\srv\\share\\config.dat"},
    {"long_share_doubled", "\\\\?\\UNC\\\\srv\\\\share\\\\\\",
     L"\\\\?\\UNC\\srv\\share\\config.dat"},
    {"long_root", "\\\\?\\C:\\", L"\\\\?\\C:\\config.dat"},
    {"device_doubled", "\\\\.\\C:\\\\x\\\\", L"\\\\.\\C:\\x\\config.dat"},
    {"share_root_trailing", "\\\\srv\\share\\", L"\\\\srv\\share\\config.dat"},
    {"share_doubled_trailing", "\\\\\\\\srv\\\\share\\\\", L"\\\\srv\\share\\config.dat"},
    {"drive_trailing", "C:\\x\\", L"C:\\x\\config.dat"},
    {"drive_root", "C:\\", L"C:\\config.dat"},
    {"rooted", "\\x", L"\\x\\config.dat"},
    {"root_alone", "\\", L"\\config.dat"},
};

using ConfigNameTest = testing::TestWithParam<name_case>;

TEST_P(ConfigNameTest, HasOneSeparatorForEachRun)
{
    // The separator is added whether or not DIR ends in one, so single_separators has to remove
    // the surplus without touching the pair that opens a share or device prefix.
    EXPECT_EQ(single_separators(wide(built_directory(GetParam().dir) + "\\config.dat")),
              GetParam().config);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigNameTest, testing::ValuesIn(NAME_CASES), cases::case_name);

} // namespace
