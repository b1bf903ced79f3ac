#include "dos_text.h"
#include "reference.h"
#include "string_io.h"
#include "text_scan.h"

#include "cases.h"
#include "text_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

using ReadTest = testing::TestWithParam<read_case>;

TEST_P(ReadTest, SplitsLines)
{
    // Every block and chunk size must give the same lines.
    for (std::size_t block : {1, 2, 3, 7, 64})
        for (std::size_t chunk : {1, 2, 5, 4096})
            EXPECT_EQ(read_all(GetParam().in, chunk, block), GetParam().lines)
                << "block " << block << " chunk " << chunk;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadTest, testing::ValuesIn(READ_CASES), cases::case_name);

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

// A pattern set into a run of plain bytes at every offset, and scanned
// from every place before it: the scan tests sixty-four bytes at a time,
// so each stop must be found wherever it falls in a group, and with the
// byte before it in the group before.
struct stop_case : cases::named {
    std::string_view pattern;
    std::string_view key; // its first two bytes stop the scan at a line start
    std::size_t at;       // where in the pattern the scan stops
};

constexpr std::size_t NO_STOP = std::string_view::npos;

const stop_case STOP_CASES[] = {
    {"bare_lf", "\n", "su", 0},
    {"crlf_is_no_stop", "\r\n", "su", NO_STOP},
    {"cr_cr_lf", "\r\r\n", "su", NO_STOP},
    {"lf_lf", "\r\n\n", "su", 2},
    {"ctrl_z", "\x1a", "su", 0},
    {"ctrl_z_after_cr", "\r\x1a", "su", 1},
    {"ctrl_z_after_crlf", "\r\n\x1a", "su", 2},
    {"key_at_line_start", "\r\nsu", "su", 2},
    {"key_after_bare_lf", "\nsu", "su", 0},
    {"key_not_at_line_start", "\r\nxsu", "su", NO_STOP},
    {"key_after_cr_only", "\rsu", "su", NO_STOP},
    {"no_key", "\r\nsu", "", NO_STOP},
    {"one_byte_key_selects_nothing", "\r\nsu", "s", NO_STOP},
    {"other_letter", "\r\ncd", "su", NO_STOP},
    {"first_letter_alone", "\r\nsx", "su", NO_STOP},
    {"second_letter_alone", "\r\nxu", "su", NO_STOP},
    {"second_letter_first", "\r\nus", "su", NO_STOP},
    {"key_after_lf_of_crlf_cr", "\r\r\nsu", "su", 3},
};

using StopTest = testing::TestWithParam<stop_case>;

TEST_P(StopTest, FoundAtEveryOffset)
{
    const stop_case &c = GetParam();
    for (std::size_t offset = 1; offset < 200; ++offset) {
        const std::string data =
            std::string(offset, 'x') + std::string(c.pattern) + std::string(70, 'x');
        const std::size_t want = c.at == NO_STOP ? data.size() : offset + c.at;
        for (std::size_t from = 0; from <= offset; ++from)
            ASSERT_EQ(next_stop(data, from, '\n', c.key), want)
                << "offset " << offset << " from " << from;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StopTest, testing::ValuesIn(STOP_CASES), cases::case_name);

// The byte before the block decides for its first byte: a CR LF or a line
// start that falls across the edge.
TEST(Stop, TheByteBeforeTheBlockCounts)
{
    const std::string tail(100, 'x');
    EXPECT_EQ(next_stop("\n" + tail, 0, '\r', "su"), tail.size() + 1);
    EXPECT_EQ(next_stop("\n" + tail, 0, 'x', "su"), 0u);
    EXPECT_EQ(next_stop("su" + tail, 0, '\n', "su"), 0u);
    EXPECT_EQ(next_stop("su" + tail, 0, '\r', "su"), tail.size() + 2);
    EXPECT_EQ(next_stop("", 0, '\n', "su"), 0u);
}

// A line that starts at the data's last byte with the key's first letter
// is a stop, its second byte being in the next block; wherever that last
// byte falls in the scan's steps, and from wherever the scan starts.
TEST(Stop, AKeysFirstLetterAtTheEndOfTheData)
{
    for (std::size_t size = 1; size < 200; ++size)
        for (std::string_view end : {"\r\ns", "\r\nx", "\rs", "\r\n\rs"}) {
            const std::string data = std::string(size, 'x') + std::string(end);
            const std::size_t want = end == "\r\ns" ? data.size() - 1 : data.size();
            for (std::size_t from = 0; from < data.size(); from += 7)
                ASSERT_EQ(next_stop(data, from, '\n', "su"), want)
                    << testing::PrintToString(data) << " from " << from;
        }
}

// Text in DOS form, no line of which starts with the key, has no stop
// however long; with the key the first bytes of every line, each line
// start is one.
TEST(Stop, EveryLineStartAndNoOther)
{
    for (std::size_t lines = 0; lines < 60; ++lines) {
        std::string data;
        for (std::size_t i = 0; i < lines; ++i)
            data += "abc\r\n";
        EXPECT_EQ(next_stop(data, 0, '\r', "su"), data.size()) << lines;
        EXPECT_EQ(next_stop(data, 0, '\r', "ax"), data.size()) << lines;
        for (std::size_t i = 1; i < lines; ++i)
            ASSERT_EQ(next_stop(data, 5 * i - 4, '\n', "ab"), 5 * i) << lines;
    }
}

// Every build of the scan the processor has (text_scan.h) gives the
// stops that is_stop gives byte by byte, with the keys as listed for a set's table: for one key
// and for sets of keys, the set's one step at a
// time through its memo, as the copy calls it, on random text of the
// bytes the scan tells apart, wherever the steps fall.
// The keys as listed, for is_stop: what a set's table must tell.
struct listed_keys {
    std::vector<std::string_view> keys;
    bool may_start(char c) const
    {
        return std::any_of(keys.begin(), keys.end(),
                           [&](std::string_view k) { return k.size() >= 2 && k[0] == c; });
    }
    bool starts(char c, char d) const
    {
        return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) {
            return k.size() >= 2 && k[0] == c && k[1] == d;
        });
    }
};

template <class Key, class Scan, class Rule>
void hold_to_bytes(const std::string &data, char before, const Key &key, Scan scan,
                   const Rule &rule)
{
    std::vector<std::size_t> want, got;
    for (std::size_t k = 0; k < data.size(); ++k)
        if (is_stop(data.data(), k, data.size(), k == 0 ? before : data[k - 1], rule))
            want.push_back(k);
    stop_memo memo;
    for (std::size_t at = scan(data, 0, before, key, &memo); at < data.size();
         at = scan(data, at + 1, before, key, &memo))
        got.push_back(at);
    ASSERT_EQ(got, want) << testing::PrintToString(data);
}

TEST(Stop, EachBuildKeepsToTheByteByByteTest)
{
    const std::string_view pieces[] = {
        "\r\n", "\n",      "\r",    "\x1a", "su", "s",
        "u",    "cd",      "c",     "ma",   "pt", "pr",
        "x",    "printer", "\xf3u", "sU",   "se", "; a long comment of no stop at all"};
    const std::vector<std::vector<std::string_view>> sets = {
        {"support", "cdlpath", "macpath", "ptnpath", "prtpath", "cdepath", "lsppath", "cdestar"},
        {"support", "macpath"},
        {"su", "cd", "ma", "pt", "ls", "xa", "\xf3u", "ab", "ba", "zz"}, // past eight rows
        {}};
    std::mt19937 rng(20261224);
    for (int round = 0; round < 3000; ++round) {
        std::string data;
        const std::size_t len = rng() % 120;
        for (std::size_t i = 0; i < len; ++i)
            data += pieces[rng() % std::size(pieces)];
        const char before = "\n\rx"[rng() % 3];
        for (scan_build b : SCAN_BUILDS) {
            if (!has_build(b))
                continue;
            const auto scan = [b](auto &&...a) { return scan_by(b, a...); };
            for (std::string_view k : {"support", "cdestar", "s", ""}) {
                one_key key;
                if (k.size() >= 2)
                    key = {static_cast<unsigned char>(k[0]), k[1]};
                hold_to_bytes(data, before, key, scan, key);
            }
            for (const std::vector<std::string_view> &set : sets) {
                key_starts keys;
                for (std::string_view k : set)
                    keys.add(k);
                hold_to_bytes(data, before, keys, scan, listed_keys{set});
            }
        }
    }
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

using WriteTest = testing::TestWithParam<write_case>;

TEST_P(WriteTest, WritesDosText)
{
    for (std::size_t block : {std::size_t(1), std::size_t(4), std::size_t(64), COPY_BLOCK_SIZE})
        EXPECT_EQ(write_lines(GetParam().lines, block), GetParam().out) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteTest, testing::ValuesIn(WRITE_CASES), cases::case_name);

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
    const std::vector<owned_line> lines = {
        {"a", true},   {"b\r", true}, {"", true}, {"\rx", true}, {std::string(300, 'y'), true},
        {"end", false}};
    EXPECT_EQ(read_lines(write_lines(lines, 8), 3, 5), lines);
}

} // namespace
