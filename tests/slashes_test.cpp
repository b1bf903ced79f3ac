/*
 * Runs to_forward_slashes over a table of paths, one named test per row, and compares each result
 * with the text expected.
 */
#include "line_rules.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace
{

struct slash_case : cases::named {
    std::string_view in;
    std::string_view out;
};

// In a run of backslashes each pair becomes one slash, and so does an odd one left over: five give
// two pairs and one over, so three slashes. C++ escaping doubles them here, so four typed are two
// in the input.
const slash_case SLASH_CASES[] = {
    {"single", "C:\\CAD\\SUPPORT", "C:/CAD/SUPPORT"},
    {"doubled", "C:\\\\CAD", "C:/CAD"},
    {"three", "a\\\\\\b", "a//b"},
    {"four", "a\\\\\\\\b", "a//b"},
    {"five", "a\\\\\\\\\\b", "a///b"},
    {"trailing", "C:\\", "C:/"},
    {"trailing_doubled", "C:\\\\", "C:/"},
    {"empty", "", ""},
    {"forward_kept", "C:/CAD", "C:/CAD"},
    {"plain", "CAD", "CAD"},
    {"spaces_case_dots", "d:\\My Dir\\x.Y", "d:/My Dir/x.Y"},
    {"leading", "\\\\server\\share", "/server/share"},
};

class SlashTest : public testing::TestWithParam<slash_case>
{
};

TEST_P(SlashTest, Converts)
{
    EXPECT_EQ(to_forward_slashes(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, SlashTest, testing::ValuesIn(SLASH_CASES),
                         cases::case_name);

} // namespace
