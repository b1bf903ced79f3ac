// The editing run: open, copy (writing only once something differs),
// decide each setting's outcome, replace or leave, and say it.
#include "edit.h"

#include "message.h"
#include "outcome.h"
#include "platform.h"
#include "replace.h"
#include "stored_lines.h"
#include "unified_diff.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace
{

constexpr int EXIT_IO_FAILED = 1;
// A large copy is started on its way to the disk every so often, so that
// the final sync does not wait for all of it at once.
constexpr std::uint64_t WRITEBACK_WINDOW = 8 << 20;
constexpr std::size_t PREFIX_BLOCK = 256 * 1024;

// What the copy of one run read and did, and what stopped it.
struct copy_result {
    sys_error err;
    const std::string *err_name = nullptr; // the file that failed
    std::optional<reason> skip;            // config.dat may not be replaced: why
    std::string skip_why;
    const std::string *skip_name = nullptr; // the file that says so
    std::uint64_t bytes_read = 0;
    bool read_to_end = false; // not stopped by a Ctrl-Z or a listed value
    copy_counts counts;
};

struct edit_run {
    explicit edit_run(const edit_request &r)
        : req(r), pairs(r.pairs), listed(r.pairs.size(), false), results(r.pairs.size())
    {
    }
    const edit_request &req;
    config_file config;
    file_stamp before;
    replacement temp{config};
    std::vector<copy_pair> pairs;    // as the copy takes them
    std::vector<bool> listed;        // the value is listed already: the pair is dropped
    std::vector<setting_result> results;
    copy_result result;
    bool told = false; // the porcelain lines are out
};

reason reason_of(unusable u)
{
    switch (u) {
    case unusable::not_regular:
        return reason::not_regular;
    case unusable::read_only:
        return reason::read_only;
    case unusable::not_permitted:
        return reason::not_permitted;
    case unusable::missing:
        break;
    }
    return reason::missing;
}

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

// config.$$$ is made only now, when the copy first differs: the bytes
// before come over from config.dat as they are.
bool start_temp(edit_run &run, std::uint64_t same)
{
    copy_result &res = run.result;
    if (sys_error denied = run.config.write_denied) {
        res.skip = reason_of(unusable_kind(denied));
        res.skip_why = error_text(denied);
        res.skip_name = &run.req.config_name;
        return false;
    }
    if (run.req.with.dry_run) {
        if (sys_error e = may_create_temp(run.config); e && temp_not_creatable(e)) {
            res.skip = reason::no_temp;
            res.skip_why = "cannot be created: " + error_text(e);
            res.skip_name = &run.req.temp_name;
        }
        return !res.skip;
    }
    res.err_name = &run.req.temp_name;
    if (sys_error e = run.temp.begin()) {
        if (temp_not_creatable(e)) {
            res.skip = reason::no_temp;
            res.skip_why = "cannot be created: " + error_text(e);
            res.skip_name = &run.req.temp_name;
        }
        res.err = e;
        return false;
    }
    if ((res.err = copy_metadata(run.config.file, run.temp.file())))
        return false;
    std::unique_ptr<char[]> buf(new char[PREFIX_BLOCK]);
    for (std::uint64_t at = 0; at < same;) {
        std::size_t n = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(PREFIX_BLOCK, same - at));
        if ((res.err = read_at(run.config.file, at, buf.get(), want, n)) || n == 0) {
            res.err_name = &run.req.config_name;
            res.err = res.err ? res.err : CHANGED_FILE;
            return false;
        }
        if ((res.err = write_all(run.temp.file(), {buf.get(), n})))
            return false;
        at += n;
    }
    return true;
}

// config.dat through the line rules; config.$$$ only once it differs.
copy_status copy_file(edit_run &run)
{
    copy_result &res = run.result;
    res = copy_result{};
    for (copy_pair &p : run.pairs)
        p.selected = p.changed = 0;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        res.err = read_at(run.config.file, res.bytes_read, buf, size, n);
        res.err_name = &run.req.config_name;
        res.bytes_read += n;
        return res.err ? -1L : static_cast<long>(n);
    };
    std::uint64_t written = 0, written_back = 0;
    const auto write = [&](std::string_view bytes) {
        if (run.req.with.dry_run)
            return true;
        res.err_name = &run.req.temp_name;
        if ((res.err = write_all(run.temp.file(), bytes)))
            return false;
        written += bytes.size();
        if (written - written_back >= WRITEBACK_WINDOW) {
            start_writeback(run.temp.file(), written_back, written - written_back);
            written_back = written;
        }
        return true;
    };
    const copy_target to{write, [&](std::uint64_t same) { return start_temp(run, same); }};
    const copy_status s = copy_config(read, to, run.pairs, res.counts);
    res.read_to_end = s == copy_status::copied && !res.counts.ctrl_z;
    return s;
}

// Another program may have truncated, grown or rewritten config.dat during
// the copy, which would then undo what it did: every byte must have been
// read, and the size and time of change be those of the open.
sys_error check_unchanged(const config_file &config, const file_stamp &before,
                          const copy_result &result)
{
    file_stamp after;
    if (sys_error err = stamp_of(config.file, after))
        return err;
    if (after != before || (result.read_to_end && result.bytes_read != before.size))
        return CHANGED_FILE;
    return {};
}

// --diff: config.dat read once more, each line beside what the copy made
// of it (edited_line is the copy's rule for one line), streamed to stdout.
// What cannot be written stops the run before the rename.
int write_diff(edit_run &run)
{
    std::uint64_t offset = 0;
    sys_error read_err, write_err;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        read_err = read_at(run.config.file, offset, buf, size, n);
        offset += n;
        return read_err ? -1L : static_cast<long>(n);
    };
    const auto out = [&](std::string_view bytes) { return !(write_err = write_stdout(bytes)); };
    diff_writer d(out, run.req.config_name, run.req.config_name);
    const auto each_line = [&](std::string_view line) {
        const std::string edited = edited_line(line, run.pairs);
        return edited == line ? diff_same(d, line) : diff_old(d, line) && diff_new(d, edited);
    };
    const auto tail = [&](std::string_view bytes) { return diff_old(d, bytes); };
    const walk_status s = walk_stored_lines(read, each_line, tail);
    if (s == walk_status::read_failed)
        return give_up(run, run.req.config_name, read_err);
    if (s == walk_status::stopped || !finish_diff(d))
        return give_up(run, "stdout", write_err);
    return 0;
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
                r = {outcome::skipped, r.why == reason::no_line ? reason::no_line : reason::none, 0};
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
    if (run.req.with.diff) {
        if (sys_error err = tell(run))
            return give_up(run, "stdout", err);
        if (int status = write_diff(run))
            return status;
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
        report(run.req.dir_name, error_text(err), 0);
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
        return config_unavailable(err) ? all_settings(run, outcome::skipped,
                                                      reason_of(unusable_kind(err)),
                                                      req.config_name, error_text(err), 0)
                                       : failed(run, req.config_name, err);
    // As the file was when it was opened: any change from here on counts.
    if (sys_error err = stamp_of(run.config.file, run.before))
        return failed(run, req.config_name, err);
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
