// What a run says on stderr, from its records: the line of what stopped
// it, --strict's line, or --verbose's, one a setting.
#include "report.h"

#include "message.h"

namespace
{

std::string lines_of(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + std::string(n == 1 ? one : many);
}

// As --get says it, where lines of the key lack their quotes.
std::string no_line(const setting_record &s)
{
    return "no line begins with " + quoted(s.key) + (s.selected > 0 ? " and holds a value" : "");
}

// What --verbose says of one setting.
std::string summary(const run_report &r, const setting_record &s)
{
    std::string why;
    if (s.listed)
        why = "nothing to do: " + quoted(s.value) + " is listed already";
    else if (s.why == reason::unknown_key) {
        why = quoted(s.key) + " is not a key cfgset knows: no line changed";
        if (s.near != nullptr)
            why += " (did you mean " + quoted(s.near->name) + "?)";
    } else if (s.why == reason::no_line)
        why = no_line(s);
    else if (s.removing && s.lines == 0)
        why = "nothing to do: " + quoted(s.value) + " is not listed";
    else if (s.lines == 0)
        why = lines_of(s.selected, " line begins", " lines begin") + " with " + quoted(s.key) +
              ", none changed";
    else
        why = lines_of(s.lines, " line", " lines") + " changed";
    if (r.settings.size() > 1)
        why = quoted(s.key) + ": " + why;
    return r.with.dry_run ? why + " (dry run: nothing written)" : why;
}

// What a failure after the rename adds to the system's words.
std::string stop_words(const run_report &r)
{
    const reason why = r.settings.empty() ? reason::none : r.settings[0].why;
    if (why == reason::not_durable)
        return r.words + " (config.dat is updated; the directory could not be synced)";
    if (why == reason::not_ours)
        return r.words + " (config.dat is not this run's copy after the rename)";
    if (why == reason::write_lost)
        return r.words + " (config.dat is updated; that write went to the file it replaced)";
    return r.words;
}

// --strict's line for the setting that stopped the run.
std::string strict_line(const run_report &r)
{
    for (const setting_record &s : r.settings) {
        if (s.out != outcome::skipped || strict_status(s.why) == 0)
            continue;
        if (s.why == reason::no_line)
            return message_line(r.config_name, no_line(s));
        std::string words = "not a key cfgset knows";
        if (s.near != nullptr)
            words += " (did you mean " + quoted(s.near->name) + "?)";
        return message_line("key " + quoted(s.key), words);
    }
    return {};
}

} // namespace

// A run stopped short says why in one line (a file it could not use: only
// when --strict makes that an error, or --verbose asks); else --strict's
// line, or --verbose's, one a setting.
std::vector<std::string> stderr_lines(const run_report &r)
{
    const int status = exit_status(r);
    if (!r.what.empty()) {
        if (status != 0)
            return {message_line(r.what, stop_words(r))};
        if (r.with.verbose)
            return {message_line(r.what, "nothing to do: " + stop_words(r))};
        return {};
    }
    if (status != 0)
        return {strict_line(r)};
    std::vector<std::string> lines;
    if (r.with.verbose)
        for (const setting_record &s : r.settings)
            lines.push_back(message_line(r.config_name, summary(r, s)));
    return lines;
}
