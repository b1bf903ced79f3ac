// What a run tells its caller, from its records: the porcelain lines, the
// lines on stderr and the exit status.
#include "report.h"

#include "message.h"
#include "sys.h"

namespace
{

constexpr int EXIT_IO_FAILED = 1;
constexpr int EXIT_REFUSED = 2;

// BACKUP: empty for a run without --backup, which gets no sixth field.
std::string porcelain_line(outcome out, reason why, std::string_view key, std::size_t lines,
                           bool replaced, std::string_view backup = {})
{
    std::string line(OUTCOME_TOKENS[static_cast<std::size_t>(out)]);
    line.append("\t").append(REASON_TOKENS[static_cast<std::size_t>(why)]);
    line.append("\t").append(key).append("\t");
    line.append(lines == 0 ? std::string("-") : std::to_string(lines));
    line.append("\t").append(FILE_TOKENS[replaced ? 0 : 1]);
    if (!backup.empty())
        line.append("\t").append(backup);
    return line + "\n";
}

std::string backup_field(const run_report &r)
{
    if (r.backup.empty())
        return {};
    return r.backup_kept ? shown(r.backup) : "-";
}

std::string lines_of(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + std::string(n == 1 ? one : many);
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
        why = "no line begins with " + quoted(s.key);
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
    return r.words;
}

// --strict's line for the setting that stopped the run.
std::string strict_line(const run_report &r)
{
    for (const setting_record &s : r.settings) {
        if (s.out != outcome::skipped || strict_status(s.why) == 0)
            continue;
        if (s.why == reason::no_line)
            return message_line(r.config_name, "no line begins with " + quoted(s.key));
        std::string words = "not a key cfgset knows";
        if (s.near != nullptr)
            words += " (did you mean " + quoted(s.near->name) + "?)";
        return message_line("key " + quoted(s.key), words);
    }
    return {};
}

} // namespace

run_report report_of(const edit_request &req)
{
    run_report r;
    r.with = req.with;
    // --get answers a key cfgset does not know as --strict does.
    r.with.strict = req.with.strict || req.mode == call_mode::get;
    r.config_name = req.config_name;
    r.backup = req.backup;
    for (std::size_t i = 0; i < req.pairs.size(); ++i) {
        setting_record s;
        s.key = req.keys_shown[i];
        s.value = req.values_shown[i];
        s.removing = req.pairs[i].remove;
        if (req.pairs[i].rule == nullptr)
            s.near = nearest_key(req.pairs[i].key);
        r.settings.push_back(std::move(s));
    }
    return r;
}

void settle_settings(run_report &r, std::span<const copy_pair> pairs,
                     const std::vector<bool> &listed, bool replaced)
{
    r.replaced = replaced;
    for (std::size_t i = 0; i < r.settings.size(); ++i) {
        const copy_pair &p = pairs[i];
        setting_record &s = r.settings[i];
        s.selected = p.selected;
        s.listed = listed[i];
        s.why = reason::none;
        // Listed on a later line: the lines edited before it stay as they were.
        s.lines = s.listed ? 0 : p.changed;
        s.out = s.lines > 0 ? outcome::changed : outcome::unchanged;
        if (s.listed)
            continue;
        if (p.rule == nullptr)
            s.why = reason::unknown_key;
        else if (p.selected == 0)
            s.why = reason::no_line;
        if (s.why != reason::none)
            s.out = outcome::skipped;
    }
}

bool strict_stops(run_report &r)
{
    if (!r.with.strict)
        return false;
    bool stops = false;
    for (const setting_record &s : r.settings)
        stops = stops || (s.out == outcome::skipped && strict_status(s.why) != 0);
    if (!stops)
        return false;
    for (setting_record &s : r.settings)
        if (s.out == outcome::changed) {
            s.out = outcome::skipped;
            s.lines = 0;
        }
    r.replaced = false;
    return true;
}

void settle_all(run_report &r, outcome out, reason why, std::string_view what,
                std::string_view words)
{
    r.replaced = why == reason::not_durable || why == reason::not_ours;
    for (setting_record &s : r.settings) {
        s.out = out;
        s.why = why;
        if (why != reason::not_durable)
            s.lines = 0;
    }
    r.what = what;
    r.words = words;
}

void settle_refused(run_report &r, std::size_t at, reason why, std::string_view what,
                    std::string_view words)
{
    r.replaced = false;
    for (std::size_t i = 0; i < r.settings.size(); ++i)
        r.settings[i] = {r.settings[i].key, r.settings[i].value, nullptr, outcome::refused,
                         at == std::string::npos || i == at ? why : reason::none};
    r.what = what;
    r.words = words;
}

int exit_status(const run_report &r)
{
    for (const setting_record &s : r.settings)
        if (s.out == outcome::failed)
            return EXIT_IO_FAILED;
    for (const setting_record &s : r.settings)
        if (s.out == outcome::refused)
            return EXIT_REFUSED;
    if (r.with.strict)
        for (const setting_record &s : r.settings)
            if (s.out == outcome::skipped && strict_status(s.why) != 0)
                return strict_status(s.why);
    return 0;
}

std::string porcelain_lines(const run_report &r)
{
    std::string out;
    for (const setting_record &s : r.settings)
        out += porcelain_line(s.out, s.why, shown(s.key), s.lines, r.replaced, backup_field(r));
    return out;
}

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

// The lines on stdout come last, once everything else is said: a reader
// gone is then one line more, which tells whether config.dat was updated.
int say(const run_report &r)
{
    const int status = exit_status(r);
    for (const std::string &line : stderr_lines(r))
        write_message(line);
    if (!r.with.porcelain || r.stdout_lost)
        return status;
    if (sys_error err = write_stdout(porcelain_lines(r))) {
        if (status == EXIT_IO_FAILED)
            return status;
        const bool updated = r.replaced && !r.with.dry_run;
        return report("stdout", error_text(err) + (updated ? " (config.dat is updated)" : ""),
                      EXIT_IO_FAILED);
    }
    return status;
}

int refuse_call(const call_modifiers &with, std::string_view error)
{
    write_message("cfgset: " + std::string(error) + "\nTry 'cfgset --help'.\n");
    if (with.porcelain)
        (void)write_stdout(porcelain_line(outcome::refused, reason::usage, "-", 0, false));
    return EXIT_REFUSED;
}
