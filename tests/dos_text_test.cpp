#include "dos_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// A source that hands out the bytes a few at a time, so that a CR LF or a
// Ctrl-Z can fall across the edge of a block.
byte_source source_of(std::string bytes, std::size_t chunk)
{
    return [bytes = std::move(bytes), chunk, at = std::size_t(0)](char *buf,
                                                                  std::size_t size) mutable {
        const std::size_t n = std::min({chunk, size, bytes.size() - at});
        bytes.copy(buf, n, at);
        at += n;
        return static_cast<long>(n);
    };
}

// A sink that keeps what is written in a string.
byte_sink into(std::string &file)
{
    return [&file](std::string_view bytes) {
        file.append(bytes);
        return true;
    };
}

std::vector<std::string> read_all(const std::string &bytes, std::size_t chunk, std::size_t block)
{
    dos_reader in(source_of(bytes, chunk), block);
    std::vector<std::string> lines;
    text_line line;
    while (read_line(in, line) == read_status::line)
        lines.push_back(std::string(line.text) + (line.ended ? "\n" : ""));
    return lines;
}

struct read_case {
    const char *name;
    std::string in;
    std::vector<std::string> lines;
};

// Test names, not bytes, in the listing of cases.
void PrintTo(const read_case &c, std::ostream *os)
{
    *os << c.name;
}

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
                         [](const auto &info) { return std::string(info.param.name); });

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

std::string write_all(const std::vector<std::string_view> &texts, std::size_t block)
{
    std::string file;
    dos_writer out(into(file), block);
    for (std::string_view t : texts)
        EXPECT_TRUE(write_text(out, t));
    EXPECT_TRUE(flush_text(out));
    return file;
}

struct write_case {
    const char *name;
    std::vector<std::string_view> texts;
    std::string out;
};

// Test names, not bytes, in the listing of cases.
void PrintTo(const write_case &c, std::ostream *os)
{
    *os << c.name;
}

const write_case WRITE_CASES[] = {
    {"lf_to_crlf", {"a\n", "b\n"}, "a\r\nb\r\n"},
    {"no_final_lf", {"a\n", "b"}, "a\r\nb"},
    {"cr_untouched", {"a\rb\n", "c\r\n"}, "a\rb\r\nc\r\r\n"},
    {"several_lf_in_one", {"a\nb\n"}, "a\r\nb\r\n"},
    {"nothing", {}, ""},
    {"long_text", {std::string_view("0123456789abcdef\n")}, "0123456789abcdef\r\n"},
};

class WriteTest : public testing::TestWithParam<write_case>
{
};

TEST_P(WriteTest, WritesDosText)
{
    for (std::size_t block : {std::size_t(1), std::size_t(4), std::size_t(64), DOS_BLOCK_SIZE})
        EXPECT_EQ(write_all(GetParam().texts, block), GetParam().out) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteTest, testing::ValuesIn(WRITE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Write, LineGetsCrLfOnlyWhenItHadALineEnd)
{
    std::string file;
    dos_writer out(into(file), 4);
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
    EXPECT_FALSE(write_text(out, "0123456789\n") && flush_text(out));
}

TEST(RoundTrip, WhatIsWrittenReadsBackAsTheSameLines)
{
    const std::vector<std::string> lines = {
        "a\n", "b\r\n", "\r\n", "\rx\n", std::string(300, 'y') + "\n", "end"};
    std::vector<std::string_view> views(lines.begin(), lines.end());
    const std::string file = write_all(views, 8);
    EXPECT_EQ(read_all(file, 3, 5), lines);
}

} // namespace
