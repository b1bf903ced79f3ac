#include "cfgset.h"

#include <gtest/gtest.h>

namespace
{

struct line_case {
    const char *name;
    std::string_view key;
    std::string_view value;
    std::string_view in;
    std::string_view out;
    line_outcome outcome = line_outcome::write_line;
};

// Test names, not bytes, in the listing of cases.
void PrintTo(const line_case &c, std::ostream *os)
{
    *os << c.name;
}

const line_case PATH_CASES[] = {
    {"sets_field", "support", "D:\\NEW\\SUP", "support = \"C:/OLD/SUP\" x\n",
     "support = \"D:/NEW/SUP\" x\n"},
    {"empty_field", "cdlpath", "D:\\X", "cdlpath \"\"\n", "cdlpath \"D:/X\"\n"},
    {"empty_value", "macpath", "", "macpath \"C:/OLD\"\n", "macpath \"\"\n"},
    {"doubled_backslash", "ptnpath", "D:\\\\NEW", "ptnpath \"a\"\n", "ptnpath \"D:/NEW\"\n"},
    {"rest_kept", "prtpath", "V", "prtpath \"old\" \"second\" tail\n",
     "prtpath \"V\" \"second\" tail\n"},
    {"no_line_feed", "cdepath", "V", "cdepath \"old\"", "cdepath \"V\""},
    {"key_prefix_of_word", "support", "V", "supporting \"old\"\n", "supporting \"V\"\n"},
    {"every_path_key", "lsppath", "V", "lsppath\"o\"\n", "lsppath\"V\"\n"},
    {"quote_in_key_field", "support", "V", "support\"\"\n", "support\"V\"\n"},
    // Lines the key does not select come back as they were.
    {"case_matters", "SUPPORT", "V", "support \"old\"\n", "support \"old\"\n"},
    {"short_key", "supp", "V", "support \"old\"\n", "support \"old\"\n"},
    {"long_key", "supportx", "V", "supportx \"old\"\n", "supportx \"old\"\n"},
    {"key_later_in_line", "support", "V", "# support \"old\"\n", "# support \"old\"\n"},
    {"other_key", "support", "V", "macpath \"old\"\n", "macpath \"old\"\n"},
    {"short_line", "support", "V", "supp\n", "supp\n"},
    {"empty_line", "support", "V", "\n", "\n"},
    {"unknown_seven_letter_key", "foobarx", "V", "foobarx \"old\"\n", "foobarx \"old\"\n"},
    {"list_line_with_path_key", "support", "V", "cdestar \"A\"\n", "cdestar \"A\"\n"},
    // Without both quotes there is no field to set.
    {"no_quote", "support", "V", "support C:/OLD\n", "support C:/OLD\n"},
    {"one_quote", "support", "V", "support \"C:/OLD\n", "support \"C:/OLD\n"},
};

const line_case LIST_CASES[] = {
    {"appends", "cdestar", "C", "cdestar = \"A,B\" x\n", "cdestar = \"A,B,C\" x\n"},
    {"empty_list", "cdestar", "C", "cdestar \"\"\n", "cdestar \"C\"\n"},
    {"trailing_comma", "cdestar", "C", "cdestar \"A,\"\n", "cdestar \"A,,C\"\n"},
    {"backslash_kept", "cdestar", "C:\\X", "cdestar \"A\"\n", "cdestar \"A,C:\\X\"\n"},
    {"only_first_field", "cdestar", "C", "cdestar \"A\" \"B\"\n", "cdestar \"A,C\" \"B\"\n"},
    {"no_line_feed", "cdestar", "C", "cdestar \"A\"", "cdestar \"A,C\""},
    // A name is listed only as a whole item, so these are added.
    {"substring_of_item", "cdestar", "B", "cdestar \"AB\"\n", "cdestar \"AB,B\"\n"},
    {"part_of_key", "cdestar", "star", "cdestar \"A\"\n", "cdestar \"A,star\"\n"},
    {"outside_field", "cdestar", "x", "cdestar \"A\" x\n", "cdestar \"A,x\" x\n"},
    {"item_prefix", "cdestar", "A", "cdestar \"AB,BA\"\n", "cdestar \"AB,BA,A\"\n"},
    // Listed already: the run stops and the line is left alone.
    {"first_item", "cdestar", "A", "cdestar \"A,B\"\n", "cdestar \"A,B\"\n",
     line_outcome::abandon_run},
    {"last_item", "cdestar", "B", "cdestar \"A,B\"\n", "cdestar \"A,B\"\n",
     line_outcome::abandon_run},
    {"only_item", "cdestar", "A", "cdestar \"A\"\n", "cdestar \"A\"\n", line_outcome::abandon_run},
    {"run_of_items", "cdestar", "B,C", "cdestar \"A,B,C,D\"\n", "cdestar \"A,B,C,D\"\n",
     line_outcome::abandon_run},
    {"empty_value", "cdestar", "", "cdestar \"A\"\n", "cdestar \"A\"\n", line_outcome::abandon_run},
    {"empty_value_empty_list", "cdestar", "", "cdestar \"\"\n", "cdestar \"\"\n",
     line_outcome::abandon_run},
    {"case_matters", "cdestar", "a", "cdestar \"A\"\n", "cdestar \"A,a\"\n"},
    // Without both quotes there is no list to add to.
    {"no_quote", "cdestar", "C", "cdestar A,B\n", "cdestar A,B\n"},
    {"one_quote", "cdestar", "C", "cdestar \"A,B\n", "cdestar \"A,B\n"},
    {"not_selected", "cdestar", "C", "support \"A\"\n", "support \"A\"\n"},
};

class LineTest : public testing::TestWithParam<line_case>
{
};

TEST_P(LineTest, Edits)
{
    const line_case &c = GetParam();
    std::string line(c.in);
    EXPECT_EQ(edit_config_line(line, c.key, c.value), c.outcome);
    EXPECT_EQ(line, c.out);
}

auto case_name = [](const auto &info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Path, LineTest, testing::ValuesIn(PATH_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(List, LineTest, testing::ValuesIn(LIST_CASES), case_name);

TEST(KeyTable, EveryPathKeyTakesThePathRule)
{
    for (const config_key &k : CONFIG_KEYS) {
        EXPECT_EQ(k.name.size(), KEY_FIELD_WIDTH) << k.name;
        std::string line = std::string(k.name) + " \"old\"\n";
        EXPECT_EQ(edit_config_line(line, k.name, "N\\V"), line_outcome::write_line);
        const char *want = k.kind == key_kind::path_key ? "\"N/V\"\n" : "\"old,N\\V\"\n";
        EXPECT_EQ(line, std::string(k.name) + " " + want) << k.name;
    }
}

TEST(KeyField, IsTheFirstSevenCharacters)
{
    EXPECT_EQ(key_field("supporting"), "support");
    EXPECT_EQ(key_field("abc\n"), "abc\n");
    EXPECT_EQ(key_field(""), "");
}

} // namespace
