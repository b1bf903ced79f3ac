// The command line's grammar: exact words only, in front of DIR.
#include "options.h"

#include "message.h"

#include <algorithm>
#include <array>

namespace
{

// parse_call looks at flag first. When it is set, the word switches on that member of
// call_modifiers and mode is not read.
struct option_word {
    std::string_view word;
    bool call_modifiers::*flag; // nullptr: a mode
    call_mode mode;
};

// Keep the size equal to the number of rows. A spare row would hold an empty word, which find_word
// would match to an empty argument.
constexpr std::array<option_word, 8> WORDS{{
    {"--verbose", &call_modifiers::verbose, call_mode::nothing},
    {"--porcelain", &call_modifiers::porcelain, call_mode::nothing},
    {"--strict", &call_modifiers::strict, call_mode::nothing},
    {"--dry-run", &call_modifiers::dry_run, call_mode::nothing},
    {"--diff", &call_modifiers::diff, call_mode::nothing},
    {"--set", nullptr, call_mode::set},
    {"--remove", nullptr, call_mode::remove},
    {"--get", nullptr, call_mode::get},
}};

const option_word *find_word(std::string_view arg)
{
    for (const option_word &w : WORDS)
        if (w.word == arg)
            return &w;
    return nullptr;
}

// The "=" belongs to the word, so a bare "--backup" is an unknown option.
constexpr std::string_view BACKUP_WORD = "--backup=";

// Tells whether three arguments are the plain call. "--odd KEY VALUE" is one, with "--odd" as DIR,
// while "--get DIR KEY" goes on to the option loop.
bool is_option_word(std::string_view arg)
{
    return find_word(arg) != nullptr || arg == "--" || arg == "--help" || arg == "--version" ||
           arg.starts_with(BACKUP_WORD);
}

bool same_name(std::string_view a, std::string_view b)
{
    // Folds ASCII letters alone, whatever the locale, so "Config.DAT" equals "config.dat" but
    // accented letters must match byte for byte.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// NAME goes beside config.dat, in the directory the run locks: a name,
// never a path, and neither of the two names the run itself uses (which,
// on a file system that folds case, in any case).
std::string backup_name_refused(std::string_view arg, std::string_view name)
{
    if (name.empty())
        return quoted(BACKUP_WORD) + " needs a NAME";
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
        return quoted(arg) + ": NAME is a file name beside config.dat, not a path";
    if (same_name(name, "config.dat") || same_name(name, "config.$$$"))
        return quoted(arg) + ": NAME must differ from config.dat and config.$$$";
    // An empty string means the name is accepted; parse_call tests for that.
    return {};
}

parsed_call refused(parsed_call call, std::string why)
{
    call.mode = call_mode::usage_error;
    call.error = std::move(why);
    return call;
}

// --get reads and reports nothing but the value; --strict alone goes with it.
std::string_view modifier_get_refuses(const parsed_call &call)
{
    // The order here decides which word is named when several are present: with "--diff --verbose
    // --get" it is "--verbose".
    const call_modifiers &with = call.with;
    if (with.verbose)
        return "--verbose";
    if (with.porcelain)
        return "--porcelain";
    if (with.dry_run)
        return "--dry-run";
    if (with.diff)
        return "--diff";
    if (!call.backup.empty())
        return "--backup";
    return {};
}

// What is left after the options must be what the mode takes.
parsed_call check_operands(parsed_call call, const std::vector<std::string_view> &names)
{
    // Counts DIR and what follows it. parse_call never moves operands past the end of names, so
    // this cannot wrap below zero.
    const std::size_t n = names.size() - call.operands;
    const auto at = [&](std::size_t i) { return names[call.operands + i]; };
    switch (call.mode) {
    case call_mode::one:
        if (n != 3)
            return refused(call, "wrong number of arguments: DIR KEY VALUE");
        break;
    case call_mode::set:
        // DIR plus whole pairs makes an odd count: 5 is two pairs, 4 lacks a value.
        if (n < 3 || n % 2 == 0)
            return refused(call,
                           "wrong number of arguments for '--set': DIR KEY VALUE [KEY VALUE]...");
        // Keys stand at the odd places, so for DIR a 1 b 2 the key at 3 is compared with the one
        // at 1. Values are skipped and may repeat.
        for (std::size_t i = 1; i < n; i += 2)
            for (std::size_t j = 1; j < i; j += 2)
                if (at(i) == at(j))
                    return refused(call, "key " + quoted(at(i)) + " given twice to '--set'");
        break;
    case call_mode::remove:
        if (n != 3)
            return refused(call, "wrong number of arguments for '--remove': DIR cdestar VALUE");
        if (at(1) != "cdestar")
            return refused(call,
                           "'--remove' takes items out of cdestar only, not " + quoted(at(1)));
        if (at(2).empty())
            return refused(call, "'--remove' needs a VALUE: an empty one names no item");
        break;
    case call_mode::get:
        // Checked before the count, so "--diff --get" without operands is told about "--diff".
        if (std::string_view word = modifier_get_refuses(call); !word.empty())
            return refused(call, quoted(word) + " does not go with '--get'");
        if (n != 2)
            return refused(call, "wrong number of arguments for '--get': DIR KEY");
        break;
    default:
        break;
    }
    return call;
}

} // namespace

parsed_call parse_call(const std::vector<std::string_view> &names)
{
    parsed_call call;
    if (names.size() == 1 && names[0] == "--help")
        call.mode = call_mode::help;
    else if (names.size() == 1 && names[0] == "--version")
        call.mode = call_mode::version;
    else if (names.size() == 3 && !is_option_word(names[0]))
        call.mode = call_mode::one;
    // Mode nothing leaves here for a wrong count without options. "--help" or "--version" with
    // more words goes on to the loop, which refuses it.
    if (call.mode != call_mode::nothing || names.empty() || !names[0].starts_with("--"))
        return call;
    // Every word up to DIR must be an option: a misspelt one must not be
    // taken for a directory, nor shift the arguments.
    call.mode = call_mode::one;
    std::size_t i = 0;
    // A word with a single dash ends the loop and is taken as DIR.
    for (; i < names.size() && names[i].starts_with("--"); ++i) {
        if (names[i] == "--") {
            // Steps over "--" itself, so that DIR may begin with dashes: "-- --odd KEY VALUE"
            // gives operands 1.
            ++i;
            break;
        }
        if (names[i].starts_with(BACKUP_WORD)) {
            const std::string_view name = names[i].substr(BACKUP_WORD.size());
            if (std::string why = backup_name_refused(names[i], name); !why.empty())
                return refused(std::move(call), std::move(why));
            // An empty backup can stand for "not given yet" because an empty NAME was refused just
            // above.
            if (!call.backup.empty())
                return refused(std::move(call), "'--backup' given twice");
            call.backup = name;
            continue;
        }
        const option_word *w = find_word(names[i]);
        if (w == nullptr)
            return refused(std::move(call), names[i] == "--help" || names[i] == "--version"
                                                ? quoted(names[i]) + " goes alone"
                                                : "unknown option " + quoted(names[i]));
        if (w->flag != nullptr) {
            // Giving a modifier twice changes nothing, and one may also follow the mode word.
            call.with.*(w->flag) = true;
        } else if (call.mode != call_mode::one) {
            return refused(call, "one mode at a time, not " + quoted(names[i]) + " as well");
        } else {
            call.mode = w->mode;
        }
    }
    call.operands = i;
    return check_operands(std::move(call), names);
}
