// Names in messages, and the words of the tool's own conditions.
#include "message.h"
#include "sys.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace
{

struct shown_case : cases::named {
    std::string_view text;
    std::string_view shown;
};

// As a shell reads them back: what is printable between single quotes,
// control characters as $'...' escapes.
const shown_case SHOWN_CASES[] = {
    {"plain", "/srv/cad/config.dat", "/srv/cad/config.dat"},
    {"space_and_quote_stay", "/srv/my cad/it's", "/srv/my cad/it's"},
    {"line_feed", "a\nb", "'a'$'\\n''b'"},
    {"run_of_controls", "a\r\n", "'a'$'\\r\\n'"},
    {"tab_first", "\tx", "$'\\t''x'"},
    {"octal_for_the_rest", std::string_view("a\x01\x7f", 3), "'a'$'\\001\\177'"},
    {"quote_beside_a_control", "it's\n", "'it'\\''s'$'\\n'"},
};

using ShownTest = testing::TestWithParam<shown_case>;

TEST_P(ShownTest, KeepsAMessageOnOneLine)
{
    const shown_case &c = GetParam();
    EXPECT_EQ(shown(c.text), c.shown);
    EXPECT_EQ(shown(c.text).find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ShownTest, testing::ValuesIn(SHOWN_CASES), cases::case_name);

TEST(Quoted, QuotesPlainTextAndEscapesControls)
{
    EXPECT_EQ(quoted("support"), "'support'");
    EXPECT_EQ(quoted("sup\tport"), "'sup'$'\\t''port'");
}

// Each of the tool's own conditions has its words; an unknown one names
// its number rather than borrowing another's words.
TEST(ToolErrorText, EachConditionHasItsWords)
{
    EXPECT_EQ(tool_error_text(CHANGED_NAME), "kept changing while being opened");
    EXPECT_EQ(tool_error_text(CHANGED_FILE), "changed while being read");
    EXPECT_EQ(tool_error_text(sys_error{-99}), "unknown condition -99");
}

} // namespace
