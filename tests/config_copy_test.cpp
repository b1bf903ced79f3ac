// The copy over strings: what reaches the sink, and the outcome.
#include "config_copy.h"
#include "copy_property.h"
#include "string_io.h"

#include "cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{

struct copy_case : cases::named {
    std::string_view key;
    std::string_view value;
    std::string in;
    std::string out; // what the sink holds after a copied run
    std::size_t selected = 0, changed = 0;
    copy_status status = copy_status::copied;
};

const copy_case COPY_CASES[] = {
    {"selected_lines_edited", "support", "D:\\NEW", "support \"a\"\nx\r\nsupport \"b\"\r\n",
     "support \"D:/NEW\"\r\nx\r\nsupport \"D:/NEW\"\r\n", 2, 2},
    {"list_appended", "cdestar", "C", "cdestar \"A,B\"\r\n", "cdestar \"A,B,C\"\r\n", 1, 1},
    {"listed_abandons", "cdestar", "A", "support \"a\"\r\ncdestar \"A,B\"\r\n", "", 0, 0,
     copy_status::abandoned},
    {"unknown_key_changes_nothing", "foobarx", "V", "foobarx \"a\"\n", "foobarx \"a\"\r\n"},
    {"last_line_keeps_no_line_end", "support", "V", "support \"a\"", "support \"V\"", 1, 1},
    {"ctrl_z_ends_the_text", "support", "V", "support \"a\"\n\x1asupport \"b\"\n",
     "support \"V\"\r\n", 1, 1},
    {"value_already_there", "support", "V", "support \"V\"\nsupport \"W\"\n",
     "support \"V\"\r\nsupport \"V\"\r\n", 2, 1},
    {"selected_without_quotes", "support", "V", "support V\n", "support V\r\n", 1, 0},
    {"empty", "support", "V", "", ""},
};

using CopyTest = testing::TestWithParam<copy_case>;

TEST_P(CopyTest, WritesTheEditedText)
{
    const copy_case &c = GetParam();
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), SIZE_MAX}) {
        std::string out;
        copy_counts counts;
        EXPECT_EQ(copy_config(string_source(c.in, chunk), string_sink(out), c.key, c.value, counts),
                  c.status)
            << "chunk " << chunk;
        if (c.status == copy_status::copied) {
            EXPECT_EQ(out, c.out) << "chunk " << chunk;
            EXPECT_EQ(counts.selected, c.selected);
            EXPECT_EQ(counts.changed, c.changed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyTest, testing::ValuesIn(COPY_CASES), cases::case_name);

using setting = std::pair<std::string_view, std::string_view>;
const setting SINGLE_SETTINGS[] = {{"support", "V"}, {"cdestar", "N"}, {"units12", "V"}};

copy_pair pair_of(const setting &s, bool remove = false)
{
    return {s.first, s.second, find_key(s.first), remove};
}

// Bytes the copy treats apart, thrown together in every order, read in
// blocks and pieces of every small size: the scanner must give what the
// line reader gives (copy_property.h), with a start function and without.
TEST(Copy, KeepsToTheLineReaderAtEveryBoundary)
{
    // Whole pieces as well as bytes, so that keys, CR LF pairs and quotes
    // come often; a Ctrl-Z now and then, as it ends the text.
    const std::string_view pieces[] = {"support \"", "cdestar \"", "\r\n", "\n", "\r", "\"",
                                       ",",          "s",          "c",    "x",  " ",  "supp"};
    std::mt19937 rng(20261221);
    for (int round = 0; round < 3000; ++round) {
        std::string file;
        // Now and then long enough that the scan's groups of sixty-four
        // bytes fall everywhere within a block.
        const std::size_t len = rng() % (round % 4 == 0 ? 300 : 80);
        for (std::size_t i = 0; i < len; ++i)
            file += rng() % 150 == 0 ? std::string_view("\x1a") : pieces[rng() % std::size(pieces)];
        for (const setting &s : SINGLE_SETTINGS) {
            const copy_pair pair = pair_of(s);
            for (std::size_t block : {1, 2, 3, 5, 7, 8, 9, 16, 17, 63, 64, 65, 66, 129}) {
                // Pieces smaller than a block, too, as a pipe or a slow disk gives.
                const std::size_t chunk = rng() % 2 ? SIZE_MAX : 1 + rng() % 5;
                ASSERT_EQ(copy_mismatch(file, {&pair, 1}, {block, chunk, block % 2 == 0}), "")
                    << testing::PrintToString(file) << " " << s.first << " block " << block;
            }
        }
    }
}

// Random files of the pieces the copy treats apart.
std::string random_file(std::mt19937 &rng)
{
    // A long CR LF line holds no stop: the scan's steps of sixty-four
    // bytes run over it, and a key's line after it.
    const std::string_view pieces[] = {
        "support \"", "cdestar \"", "macpath \"",
        "cdlpath \"", "prtpath \"", "lsppath \"",
        "\r\n",       "\n",         "\r",
        "\"",         ",",          "N",
        "s",          "c",          "; a comment, long, and with no stop in it at all\r\n"};
    std::string file;
    const std::size_t len = rng() % 60;
    for (std::size_t i = 0; i < len; ++i)
        file += rng() % 150 == 0 ? std::string_view("\x1a") : pieces[rng() % std::size(pieces)];
    return file;
}

// With a start function, nothing is written before the first byte that
// differs; the bytes before it, from the source, and what the sink took
// make the same copy; a copy that never differs never starts.
TEST(Copy, WritesNothingUntilItDiffers)
{
    std::mt19937 rng(20261222);
    for (int round = 0; round < 3000; ++round) {
        const std::string file = random_file(rng);
        for (const setting &s : SINGLE_SETTINGS) {
            const copy_pair pair = pair_of(s);
            for (std::size_t block : {1, 3, 8, 64})
                ASSERT_EQ(copy_mismatch(file, {&pair, 1}, {block, SIZE_MAX, true}), "")
                    << testing::PrintToString(file) << " " << s.first << " block " << block;
        }
    }
}

// Several settings in one copy give each line what its own key's rule
// gives it; keys of one first letter and of several take the scan's two
// ways; --remove's pair takes the value out of the list.  find_value's
// part of the property is each key's own, whatever set holds it: for a
// file and block, held in the sets that bring a key no set before them
// held (the eight first, so that one other does).
TEST(Copy, SeveralSettingsEditEachLineByItsKey)
{
    std::mt19937 rng(20261223);
    const std::vector<std::vector<copy_pair>> sets = {
        {pair_of({"support", "S"}), pair_of({"cdlpath", "L"}), pair_of({"macpath", "M"}),
         pair_of({"ptnpath", "P"}), pair_of({"prtpath", "R"}), pair_of({"cdepath", "D"}),
         pair_of({"lsppath", "W"}), pair_of({"cdestar", "N"})},
        {pair_of({"support", "V"}), pair_of({"cdestar", "N"}), pair_of({"macpath", "M"})},
        {pair_of({"cdestar", "X"}), pair_of({"cdlpath", "P"})},
        {pair_of({"macpath", "M"}), pair_of({"support", "S"}), pair_of({"foobarx", "F"})},
        {pair_of({"cdestar", "N"}, true), pair_of({"support", "S"})}};
    for (int round = 0; round < 2000; ++round) {
        const std::string file = random_file(rng);
        // 65 and more: the scan's steps of sixty-four bytes, for the set.
        for (std::size_t block : {1, 2, 5, 16, 64, 65, 129}) {
            std::vector<std::string_view> held;
            for (const std::vector<copy_pair> &set : sets) {
                copy_feed feed{block, rng() % 2 ? SIZE_MAX : 1 + rng() % 4, block % 2 == 0};
                feed.values = false;
                for (const copy_pair &p : set)
                    if (std::find(held.begin(), held.end(), p.key) == held.end()) {
                        held.push_back(p.key);
                        feed.values = true;
                    }
                ASSERT_EQ(copy_mismatch(file, set, feed), "")
                    << testing::PrintToString(file) << " block " << block;
            }
        }
    }
}

// What the scan treats apart, at every offset of a block of either side
// of sixty-four bytes: a CR whose LF starts the next block, a Ctrl-Z in
// each place of a group, a key line cut by the block's end.
TEST(Copy, KeepsToTheLineReaderWhereverAStopFalls)
{
    const std::string_view patterns[] = {"\r\n",
                                         "\n",
                                         "\x1a",
                                         "\r\x1a",
                                         "\r\nsupport \"b\"\r\n",
                                         "\r\nsuppor",
                                         "\r\nsupport \"b\"\x1a",
                                         "\r\nsx\r\n"};
    const copy_pair pair = pair_of({"support", "V"});
    for (std::string_view pattern : patterns)
        for (std::size_t offset = 0; offset < 200; ++offset) {
            const std::string file = "support \"a\"\r\n" + std::string(offset, 'x') +
                                     std::string(pattern) + "\r\nsupport \"c\"\r\n" +
                                     std::string(70, 'y');
            for (std::size_t block : {63, 64, 65, 128})
                ASSERT_EQ(copy_mismatch(file, {&pair, 1}, {block}), "")
                    << testing::PrintToString(file) << " block " << block;
        }
}

TEST(Copy, ReadFailureIsNotTheEndOfTheText)
{
    const auto failing = [](char *, std::size_t) { return -1L; };
    std::string out;
    copy_counts counts;
    EXPECT_EQ(copy_config(failing, string_sink(out), "support", "V", counts),
              copy_status::read_failed);
}

TEST(Copy, WriteFailureIsReported)
{
    const auto failing = [](std::string_view) { return false; };
    copy_counts counts;
    EXPECT_EQ(copy_config(string_source("support \"a\"\n"), failing, "support", "V", counts),
              copy_status::write_failed);
}

} // namespace
