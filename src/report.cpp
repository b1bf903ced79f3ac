// What a run tells its caller, from its records: the porcelain lines and
// the exit status (the lines on stderr: report_stderr.cpp).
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
        // Lines without their quotes are left alone: none can take it.
        else if (p.quoted == 0)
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
    r.replaced = why == reason::not_durable || why == reason::not_ours || why == reason::write_lost;
    // Where config.dat holds this run's copy, its lines were edited.
    const bool ours = why == reason::not_durable || why == reason::write_lost;
    for (setting_record &s : r.settings) {
        s.out = out;
        s.why = why;
        if (!ours)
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
