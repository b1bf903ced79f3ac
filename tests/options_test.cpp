// The command line's grammar, word by word.
#include "options.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace
{

// One command line as parse_call gets it, and what must come of it. The defaults suit a plain call
// without option words: DIR is word 0, no modifier is on and there is no error.
struct call_row : cases::named {
    std::vector<std::string_view> names;
    call_mode mode;
    // Index in names of the first operand, DIR, after modifiers, mode and "--". In
    // "end_of_options" the words 0 and 1 are "--verbose" and "--", so it is 2 and "--help" is
    // taken as DIR.
    std::size_t operands = 0;
    // Letters stand in the order flags_of builds them, not in the order of the words: a row that
    // wants strict and verbose has to say "vs".
    std::string_view flags = ""; // v p s n d: which modifiers are on
    // Compared as a whole with call.error in every row; empty means that the parser must leave no
    // message.
    std::string_view error = "";
};

// A wrong number of words gives call_mode::nothing and no message as long as no option word leads;
// after a mode such as "--get" it is a usage error. The count also decides about an unknown word:
// "--stict" before two more words is a DIR, before three it is an unknown option.
const call_row CALL_ROWS[] = {
    {"three_arguments", {"D", "support", "V"}, call_mode::one},
    // Today's call, whatever DIR looks like, as long as it is no option word.
    {"directory_like_an_option", {"--stict", "support", "V"}, call_mode::one},
    {"help", {"--help"}, call_mode::help},
    {"version", {"--version"}, call_mode::version},
    {"no_arguments", {}, call_mode::nothing},
    {"two_arguments", {"D", "support"}, call_mode::nothing},
    {"four_arguments", {"D", "support", "V", "x"}, call_mode::nothing},
    {"modifiers_after_dir_are_operands", {"D", "support", "V", "--strict"}, call_mode::nothing},
    {"every_modifier",
     {"--verbose", "--porcelain", "--strict", "--dry-run", "--diff", "D", "k", "v"},
     call_mode::one,
     5,
     "vpsnd"},
    {"set", {"--strict", "--set", "D", "a", "1", "b", "2"}, call_mode::set, 2, "s"},
    {"remove", {"--porcelain", "--remove", "D", "cdestar", "X"}, call_mode::remove, 2, "p"},
    {"get", {"--strict", "--get", "D", "support"}, call_mode::get, 2, "s"},
    {"end_of_options", {"--verbose", "--", "--help", "support", "V"}, call_mode::one, 2, "v"},
    {"mode_after_end", {"--", "--set", "support", "V"}, call_mode::one, 1},
    {"three_words_with_a_mode", {"--get", "D", "support"}, call_mode::get, 1},
    {"unknown_word",
     {"--stict", "D", "support", "V"},
     call_mode::usage_error,
     0,
     "",
     "unknown option '--stict'"},
    {"abbreviation",
     {"--po", "D", "support", "V"},
     call_mode::usage_error,
     0,
     "",
     "unknown option '--po'"},
    // No short options: "-v" would be one more plausible DIR.
    {"short_option_is_no_option", {"-v", "D", "k", "v"}, call_mode::nothing},
    {"short_option_after_modifier", {"--verbose", "-v", "D", "k"}, call_mode::one, 1, "v"},
    {"two_modes",
     {"--get", "--set", "D", "k"},
     call_mode::usage_error,
     0,
     "",
     "one mode at a time, not '--set' as well"},
    {"get_with_porcelain",
     {"--porcelain", "--get", "D", "k"},
     call_mode::usage_error,
     0,
     "p",
     "'--porcelain' does not go with '--get'"},
    {"get_wrong_count",
     {"--get", "D", "k", "v"},
     call_mode::usage_error,
     0,
     "",
     "wrong number of arguments for '--get': DIR KEY"},
    {"set_odd_pairs",
     {"--set", "D", "a", "1", "b"},
     call_mode::usage_error,
     0,
     "",
     "wrong number of arguments for '--set': DIR KEY VALUE [KEY VALUE]..."},
    {"set_no_pair",
     {"--set", "D"},
     call_mode::usage_error,
     0,
     "",
     "wrong number of arguments for '--set': DIR KEY VALUE [KEY VALUE]..."},
    {"set_key_twice",
     {"--set", "D", "a", "1", "b", "2", "a", "3"},
     call_mode::usage_error,
     0,
     "",
     "key 'a' given twice to '--set'"},
    {"remove_path_key",
     {"--remove", "D", "support", "X"},
     call_mode::usage_error,
     0,
     "",
     "'--remove' takes items out of cdestar only, not 'support'"},
    {"remove_empty",
     {"--remove", "D", "cdestar", ""},
     call_mode::usage_error,
     0,
     "",
     "'--remove' needs a VALUE: an empty one names no item"},
    {"help_among_others",
     {"--strict", "--help"},
     call_mode::usage_error,
     0,
     "s",
     "'--help' goes alone"},
    {"control_character_in_word",
     {"--a\nb", "D", "k", "v"},
     call_mode::usage_error,
     0,
     "",
     "unknown option '--a'$'\\n''b'"},
};

using CallTest = testing::TestWithParam<call_row>;

// Turns the modifiers into a string, so that one comparison covers all five and a failure shows
// which were on.
std::string flags_of(const call_modifiers &w)
{
    std::string f;
    // The first element spells out its pair type, and the braces after it are read as the same
    // type.
    for (auto [on, c] : {std::pair{w.verbose, 'v'},
                         {w.porcelain, 'p'},
                         {w.strict, 's'},
                         {w.dry_run, 'n'},
                         {w.diff, 'd'}})
        if (on)
            f += c;
    return f;
}

TEST_P(CallTest, TakesTheWords)
{
    const call_row &r = GetParam();
    const parsed_call call = parse_call(r.names);
    EXPECT_EQ(call.mode, r.mode);
    EXPECT_EQ(call.error, r.error);
    // Checked for refused calls too: "--porcelain --get D k" is an error, yet the modifier read
    // before it must still show as "p".
    EXPECT_EQ(flags_of(call.with), r.flags);
    // These two modes run nothing, so there is no DIR to point at and the 0 in their rows is a
    // filler, not an expectation.
    if (r.mode != call_mode::usage_error && r.mode != call_mode::nothing) {
        EXPECT_EQ(call.operands, r.operands);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CallTest, testing::ValuesIn(CALL_ROWS), cases::case_name);

// --backup=NAME, the one word with a value: a name beside config.dat.
struct backup_row : cases::named {
    std::vector<std::string_view> names;
    // The expected NAME, compared in rows without an error. In "after_the_end" it is empty because
    // "--" makes "--backup=a" the DIR.
    std::string_view backup;
    std::string_view error = "";
};

// Refused names are those with either kind of slash, "..", and the two files the run itself uses.
// "CONFIG.DAT" is refused as config.dat, so a difference in case does not make a name another one.
const backup_row BACKUP_ROWS[] = {
    {"taken", {"--backup=config.dat.1~", "D", "k", "v"}, "config.dat.1~"},
    {"among_modifiers", {"--porcelain", "--backup=b", "--set", "D", "k", "v"}, "b"},
    // An option word: three words with it are no call of the old kind.
    {"is_an_option_word", {"--backup=b", "D", "k"}, "", "wrong number of arguments: DIR KEY VALUE"},
    {"empty", {"--backup=", "D", "k", "v"}, "", "'--backup=' needs a NAME"},
    {"a_path",
     {"--backup=../b", "D", "k", "v"},
     "",
     "'--backup=../b': NAME is a file name beside config.dat, not a path"},
    {"a_windows_path",
     {"--backup=x\\b", "D", "k", "v"},
     "",
     "'--backup=x\\b': NAME is a file name beside config.dat, not a path"},
    {"dot_dot",
     {"--backup=..", "D", "k", "v"},
     "",
     "'--backup=..': NAME is a file name beside config.dat, not a path"},
    {"the_file_itself",
     {"--backup=CONFIG.DAT", "D", "k", "v"},
     "",
     "'--backup=CONFIG.DAT': NAME must differ from config.dat and config.$$$"},
    {"the_copy",
     {"--backup=config.$$$", "D", "k", "v"},
     "",
     "'--backup=config.$$$': NAME must differ from config.dat and config.$$$"},
    {"twice", {"--backup=a", "--backup=b", "D", "k", "v"}, "", "'--backup' given twice"},
    {"with_get", {"--backup=a", "--get", "D", "k"}, "", "'--backup' does not go with '--get'"},
    {"after_the_end", {"--", "--backup=a", "k", "v"}, ""},
};

using BackupTest = testing::TestWithParam<backup_row>;

TEST_P(BackupTest, TakesANameBesideTheFile)
{
    const backup_row &r = GetParam();
    const parsed_call call = parse_call(r.names);
    EXPECT_EQ(call.error, r.error);
    // The row has no mode column: a message and usage_error must come together, so a message with
    // a runnable mode fails here, and so does a usage error without a message.
    EXPECT_EQ(call.mode == call_mode::usage_error, !r.error.empty());
    if (r.error.empty()) {
        // Left unchecked for refused calls, where the row's empty string says nothing about what
        // the parser had stored by then.
        EXPECT_EQ(call.backup, r.backup);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BackupTest, testing::ValuesIn(BACKUP_ROWS), cases::case_name);

} // namespace
