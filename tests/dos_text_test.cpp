#include "dos_text.h"
#include "string_io.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// The lines as text, each with a LF when it had a line end.
std::vector<std::string> read_all(const std::string &bytes, std::size_t chunk, std::size_t block)
{
    std::vector<std::string> lines;
    for (const owned_line &l : read_lines(bytes, chunk, block))
        lines.push_back(l.text + (l.ended ? "\n" : ""));
    return lines;
}

struct read_case : cases::named {
    std::string in;
    std::vector<std::string> lines;
};

const read_case READ_CASES[] = {
    {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
    {"bare_lf", "a\nb\n", {"a\n", "b\n"}},
    {"lone_cr_kept", "a\rb\r\n", {"a\rb\n"}},
    {"cr_cr_lf", "a\r\r\n", {"a\r\n"}},
    {"cr_at_end_of_file", "a\r", {"a\r"}},
    {"last_line_without_lf", "a\r\nb", {"a\n", "b"}},
    {"empty", "", {}},
    {"empty_lines", "\r\n\n", {"\n", "\n"}},
    {"ctrl_z_ends_text",
     "a\r\nb\x1a"
     "c\r\nd\r\n",
     {"a\n", "b"}},
    {"ctrl_z_at_start",
     "\x1a"
     "a\r\n",
     {}},
    {"ctrl_z_after_lf", "a\r\n\x1a", {"a\n"}},
    {"cr_before_ctrl_z", "a\r\x1a\n", {"a\r"}},
    {"long_line", std::string(600, 'x') + "\r\n", {std::string(600, 'x') + "\n"}},
};

class ReadTest : public testing::TestWithParam<read_case>
{
};

TEST_P(ReadTest, SplitsLines)
{
    // Every block and chunk size must give the same lines.
    for (std::size_t block : {1, 2, 3, 7, 64})
        for (std::size_t chunk : {1, 2, 5, 4096})
            EXPECT_EQ(read_all(GetParam().in, chunk, block), GetParam().lines)
                << "block " << block << " chunk " << chunk;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadTest, testing::ValuesIn(READ_CASES),
                         cases::case_name);

TEST(Read, FailureIsNotEndOfText)
{
    int calls = 0;
    dos_reader in(
        [&calls](char *buf, std::size_t) -> long {
            if (calls++ > 0)
                return -1;
            buf[0] = 'a';
            return 1;
        },
        16);
    text_line line;
    EXPECT_EQ(read_line(in, line), read_status::failed);
}

struct write_case : cases::named {
    std::vector<owned_line> lines;
    std::string out;
};

const write_case WRITE_CASES[] = {
    {"lf_to_crlf", {{"a", true}, {"b", true}}, "a\r\nb\r\n"},
    {"no_final_lf", {{"a", true}, {"b", false}}, "a\r\nb"},
    {"cr_untouched", {{"a\rb", true}, {"c\r", true}}, "a\rb\r\nc\r\r\n"},
    {"empty_lines", {{"", true}, {"", true}}, "\r\n\r\n"},
    {"nothing", {}, ""},
    {"long_text", {{"0123456789abcdef", true}}, "0123456789abcdef\r\n"},
};

class WriteTest : public testing::TestWithParam<write_case>
{
};

TEST_P(WriteTest, WritesDosText)
{
    for (std::size_t block : {std::size_t(1), std::size_t(4), std::size_t(64), DOS_BLOCK_SIZE})
        EXPECT_EQ(write_lines(GetParam().lines, block), GetParam().out) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteTest, testing::ValuesIn(WRITE_CASES),
                         cases::case_name);

TEST(Write, LineGetsCrLfOnlyWhenItHadALineEnd)
{
    std::string file;
    dos_writer out(string_sink(file), 4);
    EXPECT_TRUE(write_line(out, {"a\r", true}));
    EXPECT_TRUE(write_line(out, {"", true}));
    EXPECT_TRUE(write_line(out, {"0123456789", true}));
    EXPECT_TRUE(write_line(out, {"end", false}));
    EXPECT_TRUE(flush_text(out));
    EXPECT_EQ(file, "a\r\r\n\r\n0123456789\r\nend");
}

TEST(Write, SinkFailureIsReported)
{
    dos_writer out([](std::string_view) { return false; }, 4);
    EXPECT_FALSE(write_line(out, {"0123456789", true}) && flush_text(out));
}

TEST(RoundTrip, WhatIsWrittenReadsBackAsTheSameLines)
{
    const std::vector<owned_line> lines = {{"a", true},  {"b\r", true},
                                           {"", true},   {"\rx", true},
                                           {std::string(300, 'y'), true}, {"end", false}};
    EXPECT_EQ(read_lines(write_lines(lines, 8), 3, 5), lines);
}

} // namespace
