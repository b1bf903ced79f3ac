#include "line_rules.h"
#include "reference.h"

#include "cases.h"
#include "line_rows.h"

#include <gtest/gtest.h>

namespace
{

// The separator conversion the path rule and the file name use.
struct slash_case : cases::named {
    std::string_view in;
    std::string_view out;
};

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

using SlashTest = testing::TestWithParam<slash_case>;

TEST_P(SlashTest, Converts)
{
    EXPECT_EQ(to_forward_slashes(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, SlashTest, testing::ValuesIn(SLASH_CASES), cases::case_name);

using LineTest = testing::TestWithParam<line_case>;

TEST_P(LineTest, Edits)
{
    const line_case &c = GetParam();
    std::string line(c.in);
    EXPECT_EQ(edit_config_line(line, c.key, c.value), c.outcome);
    EXPECT_EQ(line, c.out);
}

INSTANTIATE_TEST_SUITE_P(Path, LineTest, testing::ValuesIn(PATH_CASES), cases::case_name);
INSTANTIATE_TEST_SUITE_P(List, LineTest, testing::ValuesIn(LIST_CASES), cases::case_name);

// Each key of the table with the rule it must take, written out.
// The list rule's other half: what --remove does to a selected line.
struct remove_case : cases::named {
    std::string_view value;
    std::string_view in;
    std::string_view out;
};

const remove_case REMOVE_CASES[] = {
    {"middle_item", "PLOTTER", "cdestar \"SCREEN,PLOTTER,MOUSE\"", "cdestar \"SCREEN,MOUSE\""},
    {"first_item", "A", "cdestar \"A,B\" x", "cdestar \"B\" x"},
    {"last_item", "B", "cdestar \"A,B\"", "cdestar \"A\""},
    {"only_item", "A", "cdestar \"A\"", "cdestar \"\""},
    {"run_of_items", "B,C", "cdestar \"A,B,C,D\"", "cdestar \"A,D\""},
    {"each_item", "PLOTTER,SCREEN", "cdestar \"SCREEN,PLOTTER,MOUSE\"", "cdestar \"MOUSE\""},
    {"items_some_listed", "X,B", "cdestar \"A,B\"", "cdestar \"A\""},
    {"every_occurrence", "A", "cdestar \"A,B,A,A\"", "cdestar \"B\""},
    // The same test as for listed: whole items only.
    {"part_of_an_item", "B", "cdestar \"AB,BA\"", "cdestar \"AB,BA\""},
    {"not_listed", "C", "cdestar \"A,B\"", "cdestar \"A,B\""},
    {"empty_item_kept", "B", "cdestar \"A,,B\"", "cdestar \"A,\""},
    {"only_first_field", "A", "cdestar \"B\" \"A\"", "cdestar \"B\" \"A\""},
    {"no_quotes", "A", "cdestar A", "cdestar A"},
    {"empty_value", "", "cdestar \"A,,B\"", "cdestar \"A,,B\""},
};

using RemoveTest = testing::TestWithParam<remove_case>;

TEST_P(RemoveTest, TakesWholeItemsOut)
{
    const remove_case &c = GetParam();
    std::string line(c.in);
    remove_list_value(line, c.value);
    EXPECT_EQ(line, c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, RemoveTest, testing::ValuesIn(REMOVE_CASES), cases::case_name);

// Whether any item of value stands whole in list.
bool any_item_listed(std::string_view list, std::string_view value)
{
    std::string items(1, ',');
    items.append(list).append(1, ',');
    for (std::size_t from = 0; from <= value.size();) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        std::string item(1, ',');
        item.append(value.substr(from, comma - from)).append(1, ',');
        if (items.find(item) != std::string::npos)
            return true;
        from = comma + 1;
    }
    return false;
}

// An uninstaller takes out what its installer added: the line is then
// byte for byte what it was, wherever the items went and whatever the
// list held, when none of them was listed before.
TEST(RemoveAfterAdd, GivesTheLineBack)
{
    const std::string_view lists[] = {"",   "A",     "A,B",  "A,B,C", "A,",
                                      ",A", "A,A,B", "A,,B", "AB,BA"};
    const std::string_view values[] = {"X", "X,Y", "Y,X,Y", "AB", "C:/X Y", "B,C"};
    const config_key &list_key = *find_key("cdestar");
    for (std::string_view list : lists)
        for (std::string_view value : values) {
            const std::string before =
                std::string("cdestar = \"").append(list).append("\" ; devices");
            // An item listed before is the user's too: removing it takes
            // theirs out (items_some_listed above).
            if (any_item_listed(list, value))
                continue;
            std::string line = before;
            if (apply_key_rule(list_key, line, value) == line_outcome::abandon_run)
                continue; // listed already: nothing added, nothing of the user's to keep
            ASSERT_NE(line, before);
            remove_list_value(line, value);
            EXPECT_EQ(line, before) << "list '" << list << "' value '" << value << "'";
        }
}

struct key_case : cases::named {
    std::string_view line;
    std::string_view out;
};

const key_case KEY_CASES[] = {
    {"cdestar", "cdestar \"old\"", "cdestar \"old,N\\V\""},
    {"support", "support \"old\"", "support \"N/V\""},
    {"cdlpath", "cdlpath \"old\"", "cdlpath \"N/V\""},
    {"macpath", "macpath \"old\"", "macpath \"N/V\""},
    {"ptnpath", "ptnpath \"old\"", "ptnpath \"N/V\""},
    {"prtpath", "prtpath \"old\"", "prtpath \"N/V\""},
    {"cdepath", "cdepath \"old\"", "cdepath \"N/V\""},
    {"lsppath", "lsppath \"old\"", "lsppath \"N/V\""},
};

using KeyTableTest = testing::TestWithParam<key_case>;

TEST_P(KeyTableTest, KeyTakesItsRule)
{
    const key_case &c = GetParam();
    std::string line(c.line);
    EXPECT_EQ(edit_config_line(line, c.name, "N\\V"), line_outcome::write_line);
    EXPECT_EQ(line, c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyTableTest, testing::ValuesIn(KEY_CASES), cases::case_name);

// The rows above are the whole table.
TEST(KeyTable, HoldsExactlyTheKeysAbove)
{
    ASSERT_EQ(CONFIG_KEYS.size(), std::size(KEY_CASES));
    for (std::size_t i = 0; i < CONFIG_KEYS.size(); ++i)
        EXPECT_EQ(CONFIG_KEYS[i].name, KEY_CASES[i].name);
}

// The key one edit away, for the hint of --verbose.
TEST(NearestKey, IsOneEditAway)
{
    const std::pair<std::string_view, std::string_view> near[] = {
        {"suport", "support"},  {"supportt", "support"}, {"suppotr", "support"},
        {"sipport", "support"}, {"cdestra", "cdestar"},  {"lspath", "lsppath"},
        {"Support", "support"},
    };
    for (const auto &[typed, meant] : near) {
        const config_key *k = nearest_key(typed);
        ASSERT_NE(k, nullptr) << typed;
        EXPECT_EQ(k->name, meant) << typed;
    }
    for (std::string_view far : {"support", "units", "supp", "xupporx", "", "tropus"})
        EXPECT_EQ(nearest_key(far), nullptr) << far;
}

TEST(KeyField, IsTheFirstSevenCharacters)
{
    EXPECT_EQ(key_field("supporting"), "support");
    EXPECT_EQ(key_field("abc"), "abc");
    EXPECT_EQ(key_field(""), "");
}

} // namespace
