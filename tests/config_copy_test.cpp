// The copy over strings: what reaches the sink, and the outcome.
#include "config_copy.h"
#include "string_io.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace
{

struct copy_case : cases::named {
    std::string_view key;
    std::string_view value;
    std::string in;
    std::string out; // what the sink holds after a copied run
    copy_status status = copy_status::copied;
};

const copy_case COPY_CASES[] = {
    {"selected_lines_edited", "support", "D:\\NEW", "support \"a\"\nx\r\nsupport \"b\"\r\n",
     "support \"D:/NEW\"\r\nx\r\nsupport \"D:/NEW\"\r\n"},
    {"list_appended", "cdestar", "C", "cdestar \"A,B\"\r\n", "cdestar \"A,B,C\"\r\n"},
    {"listed_abandons", "cdestar", "A", "support \"a\"\r\ncdestar \"A,B\"\r\n", "",
     copy_status::abandoned},
    {"unknown_key_changes_nothing", "foobarx", "V", "foobarx \"a\"\n", "foobarx \"a\"\r\n"},
    {"last_line_keeps_no_line_end", "support", "V", "support \"a\"", "support \"V\""},
    {"ctrl_z_ends_the_text", "support", "V", "support \"a\"\n\x1asupport \"b\"\n",
     "support \"V\"\r\n"},
    {"empty", "support", "V", "", ""},
};

class CopyTest : public testing::TestWithParam<copy_case>
{
};

TEST_P(CopyTest, WritesTheEditedText)
{
    const copy_case &c = GetParam();
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), SIZE_MAX}) {
        std::string out;
        EXPECT_EQ(copy_config(string_source(c.in, chunk), string_sink(out), c.key, c.value),
                  c.status)
            << "chunk " << chunk;
        if (c.status == copy_status::copied) {
            EXPECT_EQ(out, c.out) << "chunk " << chunk;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyTest, testing::ValuesIn(COPY_CASES), cases::case_name);

TEST(Copy, ReadFailureIsNotTheEndOfTheText)
{
    const auto failing = [](char *, std::size_t) { return -1L; };
    std::string out;
    EXPECT_EQ(copy_config(failing, string_sink(out), "support", "V"), copy_status::read_failed);
}

TEST(Copy, WriteFailureIsReported)
{
    const auto failing = [](std::string_view) { return false; };
    EXPECT_EQ(copy_config(string_source("support \"a\"\n"), failing, "support", "V"),
              copy_status::write_failed);
}

} // namespace
