// The editing run: open, copy (writing only once something differs),
// settle each setting's outcome, replace or leave; then say it, once.
#include "edit.h"
#include "edit_state.h"

#include "backup.h"
#include "config_open.h"
#include "sys.h"

#include "config_diff.h"
#include "message.h"

namespace
{

void failed(edit_state &run, std::string_view file, sys_error err)
{
    settle_all(run.report, outcome::failed, reason::io, file, error_text(err));
}

// The run stops without replacing config.dat.  Should config.$$$ stay
// behind (a directory where nothing may be removed), the caller hears of
// it, in the same line as what stopped the run.
void give_up(edit_state &run, std::string_view file, sys_error err)
{
    const sys_error left = run.temp.rollback();
    if (!left)
        return failed(run, file, err);
    settle_all(run.report, outcome::failed, reason::io, file,
               error_text(err) + "; config.$$$ was left: " + error_text(left));
}

// Nothing differs: config.dat stays as it is, time of change and links
// included; a stale config.$$$ of a killed run still goes, under the lock.
void leave_as_it_is(edit_state &run)
{
    if (sys_error left = run.temp.rollback())
        return failed(run, run.req.temp_name, left);
    if (sys_error err = check_unchanged(run.config, run.before, run.result))
        return failed(run, run.req.config_name, err);
    if (!run.req.with.dry_run)
        run.temp.remove_leftover();
    settle_settings(run.report, run.pairs, run.listed, false);
    (void)strict_stops(run.report);
}

// The diff goes out before the rename, streamed: what cannot be written
// stops the run with nothing replaced.
bool diff_written(edit_state &run)
{
    sys_error err;
    switch (write_config_diff(run.config.file, run.pairs, run.req.config_name, err)) {
    case diff_status::read_failed:
        give_up(run, run.req.config_name, err);
        return false;
    case diff_status::write_failed:
        give_up(run, "stdout", err);
        run.report.stdout_lost = true;
        return false;
    case diff_status::written:
        break;
    }
    return true;
}

// --backup's NAME gets the old file last, right before the rename: under
// the lock, and only when config.dat is replaced.  A dry run asks whether
// it could be made, as it asks of config.$$$.
bool backup_made(edit_state &run)
{
    const std::string &name = run.req.backup;
    if (name.empty())
        return true;
    const bool dry = run.req.with.dry_run;
    if (sys_error err = dry ? backup_free(run.config, name) : keep_backup(run.config, name)) {
        give_up(run, run.req.backup_name, err);
        return false;
    }
    run.report.backup_kept = dry;
    return true;
}

void replace_config(edit_state &run)
{
    settle_settings(run.report, run.pairs, run.listed, true);
    if (strict_stops(run.report)) {
        if (sys_error left = run.temp.rollback())
            failed(run, run.req.temp_name, left);
        return;
    }
    if (!run.req.with.dry_run)
        if (sys_error err = run.temp.sync())
            return give_up(run, run.req.temp_name, err);
    if (run.req.with.diff && !diff_written(run))
        return;
    // After the sync, which can take long: a change during it counts too.
    if (sys_error err = check_unchanged(run.config, run.before, run.result))
        return give_up(run, run.req.config_name, err);
    if (!backup_made(run) || run.req.with.dry_run)
        return;
    // The lock stays.
    let_go_of_file(run.config);
    const bool backup = !run.req.backup.empty();
    if (sys_error err = run.temp.commit()) {
        const bool replaced = err.code == NOT_OUR_COPY.code || err.code == WRITTEN_MEANWHILE.code;
        run.report.backup_kept = backup && replaced;
        if (replaced)
            return settle_all(run.report, outcome::failed,
                              err.code == NOT_OUR_COPY.code ? reason::not_ours : reason::write_lost,
                              run.req.config_name, error_text(err));
        if (backup)
            drop_backup(run.config, run.req.backup);
        const bool on_config = err.code == HELD.code || err.code == CHANGED_FILE.code;
        return give_up(run, on_config ? run.req.config_name : run.req.temp_name, err);
    }
    run.report.backup_kept = backup;
    // config.dat has its new content; only its durability is in doubt.
    if (sys_error err = run.temp.make_durable()) {
        if (err.code == WRITTEN_MEANWHILE.code)
            return settle_all(run.report, outcome::failed, reason::write_lost, run.req.config_name,
                              error_text(err));
        const std::string dir = directory_name(run.config);
        settle_all(run.report, outcome::failed, reason::not_durable,
                   dir.empty() ? run.req.dir_name : shown(dir), error_text(err));
    }
}

// A list value listed already leaves the file as it was; among other
// settings, the copy starts over without it.
bool drop_listed(edit_state &run)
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

void skip_all(edit_state &run, reason why, std::string_view what, std::string_view words)
{
    settle_all(run.report, outcome::skipped, why, what, words);
}

// Open, copy, then replace or leave: every end settles the report, and
// none says anything.
void edit(edit_state &run)
{
    const edit_request &req = run.req;
    const file_use use = req.with.dry_run ? file_use::reading : file_use::update;
    if (sys_error err = open_config(req.dir + "\\config.dat", use, run.config)) {
        if (config_unavailable(err))
            return skip_all(run, reason_of(unusable_kind(err)), req.config_name, error_text(err));
        return failed(run, err.code == LOCKED.code ? req.dir_name : req.config_name, err);
    }
    if (sys_error err = stamp_as_opened(run.config, run.before))
        return failed(run, req.config_name, err);
    run.coarse_times = stamp_may_hide_change(run.config, run.before);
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
            return skip_all(run, *run.result.skip, *run.result.skip_name, run.result.skip_why);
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

} // namespace

// The lock and the files go before anything is said: a caller slow to
// read stdout holds up no other run.
int edit_config(const edit_request &req)
{
    run_report report = report_of(req);
    {
        edit_state run(req, report);
        edit(run);
    }
    return say(report);
}
