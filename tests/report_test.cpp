// The reporter: from a run's settled records to its porcelain lines, its
// lines on stderr and its status, for the ends no real run here reaches
// at will (a failure after the rename) and the rules every end shares.
#include "report.h"

#include "cases.h"
#include "sys.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Three settings: support edited on one line, cdestar's item listed
// already, lsppath selecting no line.
struct report_case : cases::named {
    // The first flag asks for the verbose lines on stderr and the third is strict. Flags left out
    // of the braces are false, so {} is the plain call.
    call_modifiers with;
    // Plays the part of the run: it settles the records in the order a run would. It gets the
    // pairs as well, so that a case can alter their counts before the records are settled from
    // them.
    std::function<void(run_report &, std::vector<copy_pair> &)> settle;
    std::string out;
    // One string for each line, line feed included, compared in order. An empty list demands
    // silence.
    std::vector<std::string> err;
    int status;
};

// The pairs belong to the caller, who can still alter them after the report is made. The paths are
// given only as names for the messages: the verbose lines take "d/config.dat" from here, since
// settle_settings is passed no path.
run_report three_settings(const call_modifiers &with, std::vector<copy_pair> &pairs)
{
    // The last numbers are the copy's counts: support's one line was edited, while cdestar and
    // lsppath both stand at zero.
    pairs = {{"support", "V", find_key("support"), false, 1, 1, 1},
             {"cdestar", "B", nullptr, false, 0, 0},
             {"lsppath", "W", find_key("lsppath"), false, 0, 0}};
    const edit_request req{call_mode::set, with, "d",   "d/config.dat",
                           "d/config.$$$", "d",  pairs, {"support", "cdestar", "lsppath"},
                           {"V", "B", "W"}};
    return report_of(req);
}

// In step with the pairs, by index. cdestar and lsppath have the same zero counts, and the true in
// the middle makes the first "unchanged" and the second "skipped" for want of a line.
const std::vector<bool> LISTED = {false, true, false};

// The state after a finished copy. The cases that fail late or stop under strict begin here, then
// settle again on top of it.
void copied(run_report &r, std::vector<copy_pair> &pairs)
{
    settle_settings(r, pairs, LISTED, true);
}

// The fields are outcome, reason, key, lines changed and what became of config.dat, with tabs
// between and "-" for none. So support reads changed, no reason, 1 line, replaced. It must stay
// above the table, whose rows copy it while they are initialised.
const std::string EACH_OWN = "changed\t-\tsupport\t1\treplaced\n"
                             "unchanged\t-\tcdestar\t-\treplaced\n"
                             "skipped\tno-line\tlsppath\t-\treplaced\n";

const report_case REPORT_CASES[] = {
    {"each_setting_its_own_outcome", {}, copied, EACH_OWN, {}, 0},
    {"verbose_one_line_each",
     {true},
     copied,
     EACH_OWN,
     {"cfgset: d/config.dat: 'support': 1 line changed\n",
      "cfgset: d/config.dat: 'cdestar': nothing to do: 'B' is listed already\n",
      "cfgset: d/config.dat: 'lsppath': no line begins with 'lsppath'\n"},
     0},
    {"strict_stops_what_would_change",
     {false, true, true},
     [](run_report &r, std::vector<copy_pair> &pairs) {
         // strict_stops judges records already settled, so the copy's outcome goes in first. It
         // takes back support's "changed, 1, replaced" and leaves "skipped, -, kept", while
         // cdestar stays "unchanged".
         copied(r, pairs);
         EXPECT_TRUE(strict_stops(r));
     },
     "skipped\t-\tsupport\t-\tkept\nunchanged\t-\tcdestar\t-\tkept\n"
     "skipped\tno-line\tlsppath\t-\tkept\n",
     {"cfgset: d/config.dat: no line begins with 'lsppath'\n"},
     4},
    // lsppath's one line lacks its quotes: no line can take the value.
    {"strict_no_line_holds_a_value",
     {false, false, true},
     [](run_report &r, std::vector<copy_pair> &pairs) {
         // Now a line is selected but none edited. The porcelain reason is still no-line; only the
         // message differs, adding "and holds a value".
         pairs[2].selected = 1;
         copied(r, pairs);
         EXPECT_TRUE(strict_stops(r));
     },
     "skipped\t-\tsupport\t-\tkept\nunchanged\t-\tcdestar\t-\tkept\n"
     "skipped\tno-line\tlsppath\t-\tkept\n",
     {"cfgset: d/config.dat: no line begins with 'lsppath' and holds a value\n"},
     4},
    {"failed_before_the_rename",
     {},
     [](run_report &r, std::vector<copy_pair> &pairs) {
         copied(r, pairs);
         // A failure before the rename overrides what the copy settled: support's count of 1 goes
         // back to "-" and "replaced" to "kept", since the old file is still there.
         settle_all(r, outcome::failed, reason::io, "d/config.dat", "changed while being read");
     },
     "failed\tio\tsupport\t-\tkept\nfailed\tio\tcdestar\t-\tkept\nfailed\tio\tlsppath\t-\tkept\n",
     {"cfgset: d/config.dat: changed while being read\n"},
     1},
    {"not_durable",
     {},
     [](run_report &r, std::vector<copy_pair> &pairs) {
         copied(r, pairs);
         // Here the new file is in place, so support keeps its count of 1 and all three lines
         // still say "replaced", though the outcome is failed and the status 1.
         settle_all(r, outcome::failed, reason::not_durable, "/real", "Input/output error");
     },
     "failed\tnot-durable\tsupport\t1\treplaced\nfailed\tnot-durable\tcdestar\t-\treplaced\n"
     "failed\tnot-durable\tlsppath\t-\treplaced\n",
     {"cfgset: /real: Input/output error (config.dat is updated; the directory could not be "
      "synced)\n"},
     1},
    {"not_ours",
     {},
     [](run_report &r, std::vector<copy_pair> &pairs) {
         copied(r, pairs);
         // The file was replaced, but what now bears the name is not this run's copy, so support's
         // count is withdrawn and "replaced" stays.
         settle_all(r, outcome::failed, reason::not_ours, "d/config.dat", error_text(NOT_OUR_COPY));
     },
     "failed\tnot-ours\tsupport\t-\treplaced\nfailed\tnot-ours\tcdestar\t-\treplaced\n"
     "failed\tnot-ours\tlsppath\t-\treplaced\n",
     {"cfgset: d/config.dat: another writer shares the directory without a shared lock "
      "(config.dat is not this run's copy after the rename)\n"},
     1},
    {"write_lost",
     {},
     [](run_report &r, std::vector<copy_pair> &pairs) {
         copied(r, pairs);
         // Unlike not_ours, config.dat does hold this run's edit, so the count of 1 stands.
         settle_all(r, outcome::failed, reason::write_lost, "d/config.dat",
                    error_text(WRITTEN_MEANWHILE));
     },
     "failed\twrite-lost\tsupport\t1\treplaced\nfailed\twrite-lost\tcdestar\t-\treplaced\n"
     "failed\twrite-lost\tlsppath\t-\treplaced\n",
     {"cfgset: d/config.dat: opened for writing by another program during the rename, whose "
      "write is lost (config.dat is updated; that write went to the file it replaced)\n"},
     1},
    // A file the run may not write: silent, said under --verbose, an error
    // under --strict.
    {"skipped_quietly",
     {},
     [](run_report &r, std::vector<copy_pair> &) {
         // No copy was settled before this: the run gives up before reading any setting, so all
         // three get the same reason and "kept".
         settle_all(r, outcome::skipped, reason::read_only, "d/config.dat", "read-only");
     },
     "skipped\tread-only\tsupport\t-\tkept\nskipped\tread-only\tcdestar\t-\tkept\n"
     "skipped\tread-only\tlsppath\t-\tkept\n",
     {},
     0},
    {"skipped_verbose",
     {true},
     [](run_report &r, std::vector<copy_pair> &) {
         settle_all(r, outcome::skipped, reason::read_only, "d/config.dat", "read-only");
     },
     "skipped\tread-only\tsupport\t-\tkept\nskipped\tread-only\tcdestar\t-\tkept\n"
     "skipped\tread-only\tlsppath\t-\tkept\n",
     {"cfgset: d/config.dat: nothing to do: read-only\n"},
     0},
    {"skipped_strict",
     {false, false, true},
     [](run_report &r, std::vector<copy_pair> &) {
         settle_all(r, outcome::skipped, reason::read_only, "d/config.dat", "read-only");
     },
     "skipped\tread-only\tsupport\t-\tkept\nskipped\tread-only\tcdestar\t-\tkept\n"
     "skipped\tread-only\tlsppath\t-\tkept\n",
     {"cfgset: d/config.dat: read-only\n"},
     5},
    {"refused_one_value",
     {},
     [](run_report &r, std::vector<copy_pair> &) {
         // Index 1 is cdestar, the setting at fault. It alone carries the reason; the other two
         // are refused with "-", because one bad value stops the whole call, and stderr names the
         // culprit once.
         settle_refused(r, 1, reason::value, "value for 'cdestar'", "holds a line feed");
     },
     "refused\t-\tsupport\t-\tkept\nrefused\tvalue\tcdestar\t-\tkept\n"
     "refused\t-\tlsppath\t-\tkept\n",
     {"cfgset: value for 'cdestar': holds a line feed\n"},
     2},
};

using ReportTest = testing::TestWithParam<report_case>;

// Builds the report, lets the case settle it, then checks the three things a caller sees. These
// are EXPECTs, so one run shows every mismatch of a case.
TEST_P(ReportTest, SaysWhatTheRecordsHold)
{
    const report_case &c = GetParam();
    std::vector<copy_pair> pairs;
    run_report r = three_settings(c.with, pairs);
    c.settle(r, pairs);
    EXPECT_EQ(porcelain_lines(r), c.out);
    EXPECT_EQ(stderr_lines(r), c.err);
    EXPECT_EQ(exit_status(r), c.status);
}

// gtest wants each name unique and made of letters, digits and underscores, which a new row's name
// must keep to.
INSTANTIATE_TEST_SUITE_P(Table, ReportTest, testing::ValuesIn(REPORT_CASES), cases::case_name);

} // namespace
