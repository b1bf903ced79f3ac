// The DOS program: the command tail taken apart and checked, then the run.
// The grammar is the other builds' for what the DOS build holds; the words
// of the others' options that it lacks are refused by name.
#include "dos.h"
#include "dos_run.h"

#include "line_rules.h"
#include "outcome.h"
#include "usage.h"

#include <vector>

namespace
{

constexpr int EXIT_REFUSED = 2;

// Words apart at spaces and tabs; a word that starts with a double quote
// runs to the next one, which is how an empty VALUE or one with spaces is
// written.  A double quote inside a word stays, for the value check.
std::vector<std::string_view> split_tail(std::string_view tail)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (true) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t'))
            ++i;
        if (i == tail.size())
            return words;
        std::size_t end;
        if (tail[i] == '"') {
            end = tail.find('"', ++i);
            if (end == std::string_view::npos)
                end = tail.size();
            words.push_back(tail.substr(i, end - i));
            i = end < tail.size() ? end + 1 : end;
        } else {
            end = tail.find_first_of(" \t", i);
            if (end == std::string_view::npos)
                end = tail.size();
            words.push_back(tail.substr(i, end - i));
            i = end;
        }
    }
}

int usage_error(std::initializer_list<std::string_view> why, const run_request &req)
{
    say(why, 0);
    (void)dos_write(STDERR_HANDLE, "Try 'cfgset --help'.\r\n");
    if (req.porcelain)
        write_porcelain("-", outcome::refused, reason::usage);
    return EXIT_REFUSED;
}

// Every word of the other builds' grammar, so that a three-word call whose
// DIR merely starts with "--" is still the plain call there and here.
bool is_option_word(std::string_view w)
{
    for (std::string_view known : {"--", "--help", "--version", "--strict", "--porcelain", "--get",
                                   "--verbose", "--dry-run", "--diff", "--set", "--remove"})
        if (w == known)
            return true;
    return false;
}

int refuse_value(const run_request &req, std::initializer_list<std::string_view> words, reason why)
{
    say(words, 0);
    if (req.porcelain)
        write_porcelain(req.key, outcome::refused, why);
    return EXIT_REFUSED;
}

int run(std::string_view tail, bool cut)
{
    run_request req;
    if (cut)
        return usage_error({"the command line is longer than DOS passes whole (126 characters)"},
                           req);
    const std::vector<std::string_view> words = split_tail(tail);
    if (words.size() == 1 && words[0] == "--help")
        return write_lines(dos_usage_text());
    if (words.size() == 1 && words[0] == "--version")
        return write_lines(version_text());
    std::size_t i = 0;
    if (!(words.size() == 3 && !is_option_word(words[0]))) {
        if (words.empty() || !words[0].starts_with("--"))
            return 0;
        for (; i < words.size() && words[i].starts_with("--"); ++i) {
            const std::string_view w = words[i];
            if (w == "--") {
                ++i;
                break;
            }
            if (w == "--strict")
                req.strict = true;
            else if (w == "--porcelain")
                req.porcelain = true;
            else if (w == "--get" && req.get)
                return usage_error({"one mode at a time, not '--get' as well"}, req);
            else if (w == "--get")
                req.get = true;
            else if (w == "--verbose" || w == "--dry-run" || w == "--diff" || w == "--set" ||
                     w == "--remove")
                return usage_error({"'", w, "' is not in the DOS build"}, req);
            else if (w == "--help" || w == "--version")
                return usage_error({"'", w, "' goes alone"}, req);
            else
                return usage_error({"unknown option '", w, "'"}, req);
        }
        if (req.get && req.porcelain)
            return usage_error({"'--porcelain' does not go with '--get'"}, req);
        if (words.size() - i != (req.get ? 2u : 3u))
            return usage_error({req.get ? "wrong number of arguments for '--get': DIR KEY"
                                        : "wrong number of arguments: DIR KEY VALUE"},
                               req);
    }
    req.key = words[i + 1];
    req.value = req.get ? std::string_view() : words[i + 2];
    req.rule = find_key(req.key);
    if (const char *what = unstorable_character(req.value))
        return refuse_value(
            req, {"value for '", req.key, "': holds ", what, ", which config.dat cannot store"},
            reason::value);
    if (req.rule && req.rule->kind == key_kind::list_key && holds_empty_item(req.value))
        return refuse_value(req,
                            {"value for '", req.key,
                             "': holds an empty item between its commas, which names no item"},
                            reason::value);
    if (words[i].empty())
        return refuse_value(req, {"directory: is empty, which names no directory"}, reason::usage);
    if ((req.strict || req.get) && req.rule == nullptr) {
        const config_key *near = nearest_key(req.key);
        say({"key '", req.key, "': not a key cfgset knows", near ? " (did you mean '" : "",
             near ? near->name : "", near ? "'?)" : ""},
            0);
        if (req.porcelain)
            write_porcelain(req.key, outcome::skipped, reason::unknown_key);
        return strict_status(reason::unknown_key);
    }
    set_names(words[i], req.names);
    return req.get ? get_value(req) : edit_config(req);
}

} // namespace

int say(std::initializer_list<std::string_view> pieces, int status)
{
    (void)dos_write(STDERR_HANDLE, "cfgset: ");
    for (std::string_view piece : pieces)
        (void)dos_write(STDERR_HANDLE, piece);
    (void)dos_write(STDERR_HANDLE, "\r\n");
    return status;
}

int write_out(std::string_view bytes)
{
    if (int e = dos_write(STDOUT_HANDLE, bytes))
        return say({"stdout: ", dos_error_text(e)}, 1);
    return 0;
}

// Text whose lines end in LF elsewhere: on the console a lone LF would
// not go back to the first column.
int write_lines(std::string_view text)
{
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;) {
        if (int e = write_out(text.substr(0, lf)))
            return e;
        if (int e = write_out("\r\n"))
            return e;
        text.remove_prefix(lf + 1);
    }
    return write_out(text);
}

int write_porcelain(std::string_view key, outcome out, reason why, std::size_t lines, bool replaced)
{
    char digits[12];
    char *at = digits + sizeof digits;
    const bool none = lines == 0;
    do
        *--at = static_cast<char>('0' + lines % 10);
    while ((lines /= 10) != 0);
    const std::string_view count =
        none ? "-" : std::string_view(at, static_cast<std::size_t>(digits + sizeof digits - at));
    for (std::string_view piece :
         {OUTCOME_TOKENS[static_cast<std::size_t>(out)], std::string_view("\t"),
          REASON_TOKENS[static_cast<std::size_t>(why)], std::string_view("\t"), key,
          std::string_view("\t"), count, std::string_view("\t"), FILE_TOKENS[replaced ? 0 : 1]})
        if (int e = write_out(piece))
            return e;
    return write_out("\r\n");
}

// DIR as the names are built, DIR then "\config.dat": every run of "\"
// and "/" one "\", as DOS takes names.
void set_names(std::string_view dir, folder_names &names)
{
    std::string d;
    d.reserve(dir.size() + 1);
    for (char c : dir) {
        const bool separator = c == '\\' || c == '/';
        if (!separator || d.empty() || d.back() != '\\')
            d += separator ? '\\' : c;
    }
    if (d.empty() || d.back() != '\\')
        d += '\\';
    names.config.assign(d).append("config.dat");
    names.temp.assign(d).append("config.$$$");
    names.old.assign(d).append("cfgset.old");
}

extern "C" [[noreturn]] void cfgset_main()
{
    install_handlers();
    bool cut = false;
    const std::string_view tail = command_tail(cut);
    dos_exit(run(tail, cut));
}
