// The editing run: open, copy (writing only once something differs),
// decide each setting's outcome, replace or leave, and say it.
#include "edit_run.h"

#include "config_open.h"
#include "sys.h"
#include "temp_file.h"

#include "config_diff.h"
#include "message.h"

#include <utility>

namespace
{

constexpr int EXIT_IO_FAILED = 1;

bool several(const edit_run &run)
{
    return run.pairs.size() > 1;
}

// What --verbose says of one setting.
std::string summary(const edit_run &run, std::size_t i)
{
    const copy_pair &p = run.pairs[i];
    const std::string &key = run.req.keys_shown[i];
    std::string why;
    if (run.listed[i])
        why = "nothing to do: " + quoted(run.req.values_shown[i]) + " is listed already";
    else if (p.rule == nullptr) {
        why = quoted(key) + " is not a key cfgset knows: no line changed";
        if (const config_key *near = nearest_key(p.key))
            why += " (did you mean " + quoted(near->name) + "?)";
    } else if (p.selected == 0)
        why = "no line begins with " + quoted(key);
    else if (p.remove && p.changed == 0)
        why = "nothing to do: " + quoted(run.req.values_shown[i]) + " is not listed";
    else if (p.changed == 0)
        why = std::to_string(p.selected) + (p.selected == 1 ? " line begins" : " lines begin") +
              " with " + quoted(key) + ", none changed";
    else
        why = std::to_string(p.changed) + (p.changed == 1 ? " line" : " lines") + " changed";
    if (several(run))
        why = quoted(key) + ": " + why;
    return run.req.with.dry_run ? why + " (dry run: nothing written)" : why;
}

// The porcelain lines on stdout, once a run.
sys_error tell(edit_run &run)
{
    if (!run.req.with.porcelain || std::exchange(run.told, true))
        return {};
    std::string out;
    for (std::size_t i = 0; i < run.pairs.size(); ++i)
        out += porcelain_line(run.results[i], shown(run.req.keys_shown[i]));
    return write_stdout(out);
}

int finish(edit_run &run, int status)
{
    if (sys_error err = tell(run))
        return report("stdout", error_text(err), EXIT_IO_FAILED);
    return status;
}

// Every setting shares the outcome of the run: the file was not there to
// be used, could not be written, or a failure stopped the run.
int all_settings(edit_run &run, outcome out, reason why, std::string_view what,
                 std::string_view words, int status)
{
    for (setting_result &r : run.results)
        r = {out, why, 0};
    const int strict = run.req.with.strict ? strict_status(why) : 0;
    if (status != 0 || strict != 0 || run.req.with.verbose)
        report(what, status != 0 || strict != 0 ? words : "nothing to do: " + std::string(words),
               0);
    return finish(run, status != 0 ? status : strict);
}

int failed(edit_run &run, std::string_view file, sys_error err)
{
    return all_settings(run, outcome::failed, reason::io, file, error_text(err), EXIT_IO_FAILED);
}

// The run stops without replacing config.dat.  Should config.$$$ stay
// behind (a directory where nothing may be removed), the caller hears of
// it, in the same line as what stopped the run.
int give_up(edit_run &run, std::string_view file, sys_error err)
{
    const sys_error left = run.temp.rollback();
    if (!left)
        return failed(run, file, err);
    return all_settings(run, outcome::failed, reason::io, file,
                        error_text(err) + "; config.$$$ was left: " + error_text(left),
                        EXIT_IO_FAILED);
}

// Each setting's outcome once the copy is through: changed when config.dat
// is replaced, else unchanged, or skipped when the key changes nothing.
void decide(edit_run &run, bool replaced)
{
    for (std::size_t i = 0; i < run.pairs.size(); ++i) {
        const copy_pair &p = run.pairs[i];
        setting_result &r = run.results[i];
        r = {replaced ? outcome::changed : outcome::unchanged, reason::none, p.changed};
        if (run.listed[i])
            continue;
        if (p.rule == nullptr)
            r.why = reason::unknown_key;
        else if (p.selected == 0)
            r.why = reason::no_line;
        if (!replaced && r.why != reason::none)
            r.out = outcome::skipped;
    }
}

// --strict: a setting whose key selects no line stops the run before
// anything is replaced.
int strict_stop(edit_run &run)
{
    if (!run.req.with.strict)
        return 0;
    for (std::size_t i = 0; i < run.pairs.size(); ++i)
        if (run.results[i].why == reason::no_line) {
            for (setting_result &r : run.results)
                r = {outcome::skipped, r.why == reason::no_line ? reason::no_line : reason::none,
                     0};
            report(run.req.config_name, "no line begins with " + quoted(run.req.keys_shown[i]), 0);
            return strict_status(reason::no_line);
        }
    return 0;
}

int said(edit_run &run, int status)
{
    if (run.req.with.verbose)
        for (std::size_t i = 0; i < run.pairs.size(); ++i)
            report(run.req.config_name, summary(run, i), 0);
    return finish(run, status);
}

// Nothing differs: config.dat stays as it is, time of change and links
// included; a stale config.$$$ of a killed run still goes, under the lock.
int leave_as_it_is(edit_run &run)
{
    if (sys_error left = run.temp.rollback())
        return failed(run, run.req.temp_name, left);
    if (sys_error err = check_unchanged(run.config, run.before, run.result))
        return failed(run, run.req.config_name, err);
    if (!run.req.with.dry_run)
        (void)remove_temp(run.config);
    decide(run, false);
    if (int stop = strict_stop(run))
        return finish(run, stop);
    return said(run, 0);
}

int replace_config(edit_run &run)
{
    decide(run, true);
    if (int stop = strict_stop(run)) {
        if (sys_error left = run.temp.rollback())
            return failed(run, run.req.temp_name, left);
        return finish(run, stop);
    }
    if (!run.req.with.dry_run)
        if (sys_error err = run.temp.sync())
            return give_up(run, run.req.temp_name, err);
    // The diff follows the porcelain lines; what cannot be written stops
    // the run before the rename.
    if (run.req.with.diff) {
        if (sys_error err = tell(run))
            return give_up(run, "stdout", err);
        sys_error err;
        switch (write_config_diff(run.config.file, run.pairs, run.req.config_name, err)) {
        case diff_status::read_failed:
            return give_up(run, run.req.config_name, err);
        case diff_status::write_failed:
            return give_up(run, "stdout", err);
        case diff_status::written:
            break;
        }
    }
    // After the sync, which can take long: a change during it counts too.
    if (sys_error err = check_unchanged(run.config, run.before, run.result))
        return give_up(run, run.req.config_name, err);
    if (run.req.with.dry_run)
        return said(run, 0);
    // Only read from, so closing it can lose nothing; the lock stays.
    run.config.file = unique_file();
    if (sys_error err = run.temp.commit())
        return give_up(run, run.req.temp_name, err);
    // config.dat has its new content; only its durability is in doubt.
    if (sys_error err = sync_directory(run.config)) {
        const std::string dir = directory_name(run.config);
        report(dir.empty() ? run.req.dir_name : shown(dir),
               error_text(err) + " (config.dat is updated; the directory could not be synced)", 0);
        for (setting_result &r : run.results)
            r = {outcome::failed, reason::not_durable, r.lines};
        return finish(run, EXIT_IO_FAILED);
    }
    return said(run, 0);
}

// A list value listed already leaves the file as it was; among other
// settings, the copy starts over without it.
bool drop_listed(edit_run &run)
{
    const std::size_t i = run.result.counts.abandoned;
    run.listed[i] = true;
    run.pairs[i].rule = nullptr;
    (void)run.temp.rollback();
    for (std::size_t j = 0; j < run.pairs.size(); ++j)
        if (!run.listed[j])
            return true;
    return false;
}

} // namespace

int edit_config(const edit_request &req)
{
    edit_run run(req);
    if (sys_error err = open_config(req.dir + "\\config.dat", run.config))
        return config_unavailable(err)
                   ? all_settings(run, outcome::skipped, reason_of(unusable_kind(err)),
                                  req.config_name, error_text(err), 0)
                   : failed(run, err.code == LOCKED.code ? req.dir_name : req.config_name, err);
    // As the file was when it was opened: any change from here on counts.
    if (sys_error err = stamp_of(run.config.file, run.before))
        return failed(run, req.config_name, err);
    run.coarse_times = stamp_may_hide_change(run.config.file, run.before);
    copy_status s = copy_file(run);
    while (s == copy_status::abandoned && drop_listed(run))
        s = copy_file(run);
    switch (s) {
    case copy_status::abandoned:
        return leave_as_it_is(run);
    case copy_status::read_failed:
        return give_up(run, req.config_name, run.result.err);
    case copy_status::write_failed:
        if (run.result.skip) {
            if (sys_error left = run.temp.rollback())
                return failed(run, req.temp_name, left);
            return all_settings(run, outcome::skipped, *run.result.skip, *run.result.skip_name,
                                run.result.skip_why, 0);
        }
        return give_up(run, *run.result.err_name, run.result.err);
    case copy_status::copied:
        break;
    }
    // Nothing to remove: as for a list value listed already.
    if (req.mode == call_mode::remove && run.pairs[0].changed == 0)
        return leave_as_it_is(run);
    return run.result.counts.differs ? replace_config(run) : leave_as_it_is(run);
}
