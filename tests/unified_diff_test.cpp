// The diff writer: what diff -u prints for the same two texts, however the
// reads cut the old one; streaming; a sink that fails.
#include "unified_diff.h"

#include "cases.h"
#include "diff_feed.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

const char LABEL[] = "c/config.dat";
const std::string LABELS = "--- c/config.dat\n+++ c/config.dat\n";

// "line 1\r\n" up to "line N\r\n"; the lines in changed read "new I".
std::string numbered(int n, const std::set<int> &changed = {}, const char *end = "\r\n")
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += (changed.count(i) ? "new " : "line ") + std::to_string(i) + end;
    return text;
}

struct diff_case : cases::named {
    std::string old_text;
    std::string new_text;
    std::string expected; // as diff -u --label c/config.dat --label c/config.dat prints it
};

// The expected outputs are those of GNU diff 3.8.
const diff_case DIFF_CASES[] = {
    {"one_line_changed", numbered(7), numbered(7, {4}),
     LABELS + "@@ -1,7 +1,7 @@\n line 1\r\n line 2\r\n line 3\r\n-line 4\r\n+new 4\r\n"
              " line 5\r\n line 6\r\n line 7\r\n"},
    {"only_line", "a\r\n", "b\r\n", LABELS + "@@ -1 +1 @@\n-a\r\n+b\r\n"},
    {"first_line", numbered(6), numbered(6, {1}),
     LABELS + "@@ -1,4 +1,4 @@\n-line 1\r\n+new 1\r\n line 2\r\n line 3\r\n line 4\r\n"},
    {"last_line", numbered(6), numbered(6, {6}),
     LABELS + "@@ -3,4 +3,4 @@\n line 3\r\n line 4\r\n line 5\r\n-line 6\r\n+new 6\r\n"},
    {"changes_six_apart_share_a_hunk", numbered(12), numbered(12, {2, 9}),
     LABELS + "@@ -1,12 +1,12 @@\n line 1\r\n-line 2\r\n+new 2\r\n line 3\r\n line 4\r\n"
              " line 5\r\n line 6\r\n line 7\r\n line 8\r\n-line 9\r\n+new 9\r\n line 10\r\n"
              " line 11\r\n line 12\r\n"},
    {"changes_seven_apart_two_hunks", numbered(13), numbered(13, {2, 10}),
     LABELS + "@@ -1,5 +1,5 @@\n line 1\r\n-line 2\r\n+new 2\r\n line 3\r\n line 4\r\n"
              " line 5\r\n"
              "@@ -7,7 +7,7 @@\n line 7\r\n line 8\r\n line 9\r\n-line 10\r\n+new 10\r\n"
              " line 11\r\n line 12\r\n line 13\r\n"},
    {"lf_file_every_line", numbered(3, {}, "\n"), numbered(3),
     LABELS + "@@ -1,3 +1,3 @@\n-line 1\n-line 2\n-line 3\n+line 1\r\n+line 2\r\n+line 3\r\n"},
    {"last_line_without_line_end", "a\r\nb", "a\r\nc",
     LABELS + "@@ -1,2 +1,2 @@\n a\r\n-b\n\\ No newline at end of file\n"
              "+c\n\\ No newline at end of file\n"},
    {"unchanged_last_line_without_line_end", "a\r\nb\r\nc", "a\r\nB\r\nc",
     LABELS + "@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\n\\ No newline at end of file\n"},
    {"ctrl_z_tail_removed", "a\r\nb\r\n\x1ax", "a\r\nb\r\n",
     LABELS + "@@ -1,3 +1,2 @@\n a\r\n b\r\n-\x1ax\n\\ No newline at end of file\n"},
    {"ctrl_z_in_a_line", "a\r\nb\x1a\r\nc\r\n", "a\r\nb",
     LABELS + "@@ -1,3 +1,2 @@\n a\r\n-b\x1a\r\n-c\r\n+b\n\\ No newline at end of file\n"},
    {"ctrl_z_only", "\x1a", "", LABELS + "@@ -1 +0,0 @@\n-\x1a\n\\ No newline at end of file\n"},
    {"empty", "", "", ""},
    {"no_change", numbered(20), numbered(20), ""},
};

using DiffTest = testing::TestWithParam<diff_case>;

TEST_P(DiffTest, PrintsWhatDiffPrints)
{
    for (std::size_t block : FEED_BLOCKS) {
        std::string out;
        diff_writer d(
            [&out](std::string_view bytes) {
                out.append(bytes);
                return true;
            },
            LABEL, LABEL);
        EXPECT_TRUE(feed_diff(d, GetParam().old_text, GetParam().new_text, block))
            << "blocks of " << block;
        EXPECT_EQ(out, GetParam().expected) << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DiffTest, testing::ValuesIn(DIFF_CASES), cases::case_name);

// Far more lines than any hunk: most are only counted, and each hunk goes
// out once seven unchanged lines follow it, long before the end.
TEST(DiffStream, WritesEachHunkAsItEnds)
{
    std::string out;
    diff_writer d(
        [&out](std::string_view bytes) {
            out.append(bytes);
            return true;
        },
        LABEL, LABEL);
    ASSERT_TRUE(diff_line(d, "old\r\n", "new\r\n"));
    const std::string many = numbered(100000);
    for (const std::string_view line : split_lines(many))
        ASSERT_TRUE(diff_line(d, line, line));
    const std::string first = LABELS + "@@ -1,4 +1,4 @@\n-old\r\n+new\r\n line 1\r\n line 2\r\n"
                                       " line 3\r\n";
    EXPECT_EQ(out, first);
    EXPECT_LE(d.before.size(), 3u);
    EXPECT_TRUE(d.body.empty() && d.after.empty());
    ASSERT_TRUE(diff_line(d, "old\r\n", "new\r\n") && finish_diff(d));
    EXPECT_EQ(out, first + "@@ -99999,4 +99999,4 @@\n line 99998\r\n line 99999\r\n"
                           " line 100000\r\n-old\r\n+new\r\n");
}

// The sink fails at its first, second or third write: the call that met
// the failure and every call after it return false, and nothing more
// reaches the sink.
TEST(DiffSink, FailureIsReportedAndSticks)
{
    for (int fail_at = 1; fail_at <= 3; ++fail_at) {
        int writes = 0;
        diff_writer d(
            [&](std::string_view) {
                ++writes;
                return writes < fail_at;
            },
            LABEL, LABEL);
        // Two hunks: each a write for its head and one for its lines.
        EXPECT_FALSE(feed_diff(d, numbered(20), numbered(20, {1, 19}), FEED_BLOCKS[2]))
            << "fail at " << fail_at;
        EXPECT_EQ(writes, fail_at);
        EXPECT_FALSE(diff_line(d, "x\r\n", "y\r\n"));
        EXPECT_FALSE(diff_tail(d, "\x1a\r\nz\r\n"));
        EXPECT_FALSE(finish_diff(d));
        EXPECT_EQ(writes, fail_at);
    }
}

// Nothing to write, nothing written: a sink that would fail is never asked.
TEST(DiffSink, NoChangeNeverWrites)
{
    diff_writer d([](std::string_view) { return false; }, LABEL, LABEL);
    EXPECT_TRUE(feed_diff(d, numbered(5), numbered(5), FEED_BLOCKS[1]));
}

} // namespace
