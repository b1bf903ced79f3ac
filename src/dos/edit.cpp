// One run over CONFIG.DAT in the DOS build: the copy through the text core,
// CONFIG.$$$ only once the copy differs, the replacement of dos.h, and
// each outcome as the other builds report it.
#include "dos_run.h"

#include "block_size.h"
#include "config_copy.h"
#include "outcome.h"
#include "stored_lines.h"

#include <memory>
#include <optional>

namespace
{

constexpr int EXIT_IO_FAILED = 1;
constexpr int EXIT_NO_LINE = 4;

struct open_file {
    dos_handle h = 0;
    bool open = false;
    // Closes the handle on every early return. Code that closes the handle itself, or passes it to
    // a call that does, clears open first; otherwise a second close would hit a number DOS may
    // have given out again.
    ~open_file()
    {
        if (open)
            (void)dos_close(h);
    }
};

// Ends an outcome: status is the result unless the porcelain line cannot be written, and then that
// failure's status takes its place.
int finish(const run_request &req, outcome out, reason why, int status, std::size_t lines = 0,
           bool replaced = false)
{
    if (req.porcelain)
        if (int e = write_porcelain(req.key, out, why, lines, replaced))
            return e;
    return status;
}

int failed(const run_request &req, const std::string &name, int code)
{
    say({name, ": ", dos_error_text(code)}, 0);
    return finish(req, outcome::failed, reason::io, EXIT_IO_FAILED);
}

// Without strict a skipped setting is silent and gives 0. With it, strict_status picks the status
// from the reason, and the words go to stderr only when that status is not 0.
int skipped(const run_request &req, reason why, std::initializer_list<std::string_view> words)
{
    const int strict = req.strict ? strict_status(why) : 0;
    if (strict != 0)
        say(words, 0);
    return finish(req, outcome::skipped, why, strict);
}

// CONFIG.DAT opened for reading, or the outcome of a file that is not
// there to be used.
std::optional<int> open_config(const run_request &req, open_file &config, std::uint8_t &attr)
{
    const std::string &name = req.names.config;
    // This has to come before the attributes are asked for: after a run stopped between its two
    // renames, config.dat does not exist under its name until the replacement is finished.
    if (int e = finish_interrupted(req.names))
        return failed(req, req.names.old, e);
    if (int e = dos_attributes(name.c_str(), attr))
        return e == FILE_NOT_FOUND || e == PATH_NOT_FOUND
                   ? skipped(req, reason::missing, {name, ": ", dos_error_text(e)})
                   : failed(req, name, e);
    if ((attr & DIRECTORY_ATTR) != 0)
        return skipped(req, reason::not_regular, {name, ": not a regular file"});
    if (int e = dos_open(name.c_str(), config.h))
        return e == ACCESS_DENIED
                   ? skipped(req, reason::not_permitted, {name, ": ", dos_error_text(e)})
                   : failed(req, name, e);
    config.open = true;
    // DOS also opens character devices such as NUL by name, so a successful open does not prove a
    // disk file; the handle has to be asked.
    bool device = false;
    if (int e = dos_is_device(config.h, device))
        return failed(req, name, e);
    if (device)
        return skipped(req, reason::not_regular, {name, ": not a regular file"});
    return std::nullopt;
}

} // namespace

int edit_config(const run_request &req)
{
    const folder_names &names = req.names;
    // temp.open doubles as the mark that config.$$$ was made by this run and still has to be
    // removed or renamed.
    open_file config, temp;
    std::uint8_t attr = 0;
    if (std::optional<int> status = open_config(req, config, attr))
        return *status;
    // copy_config says only which side failed. The callbacks leave the code in err, the file it
    // belongs to in err_name, and in skip the reason when the failure counts as a skipped setting.
    int err = 0;
    const std::string *err_name = &names.config;
    std::optional<reason> skip;
    std::uint32_t offset = 0;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        err = dos_read_at(config.h, offset, buf, size, n);
        // The copy keeps its own offset because start reads the same handle from 0 again; each
        // read seeks first, so the copy goes on where it was.
        offset += n;
        return err ? -1L : static_cast<long>(n);
    };
    const auto write = [&](std::string_view bytes) {
        err_name = &names.temp;
        return (err = dos_write(temp.h, bytes)) == 0;
    };
    // CONFIG.$$$ only now, with the bytes before the first that differs.
    const auto start = [&](std::uint64_t same) {
        // Tested here and not at the open, so that a read-only file that needs no change is still
        // reported as unchanged.
        if ((attr & READ_ONLY_ATTR) != 0) {
            skip = reason::read_only;
            return false;
        }
        err_name = &names.temp;
        if ((err = create_temp(names, temp.h))) {
            // A directory of that name is Access denied to DOS and File
            // not found to DOSBox: either way the name cannot be had.
            if (err == ACCESS_DENIED || err == WRITE_PROTECTED || err == FILE_NOT_FOUND)
                skip = reason::no_temp;
            return false;
        }
        temp.open = true;
        std::unique_ptr<char[]> buf(new char[COPY_BLOCK_SIZE]);
        // Brings over the unchanged bytes in blocks: with same at 10000, reads of 4096, 4096 and
        // 1808 bytes.
        for (std::uint32_t at = 0; at < same;) {
            std::size_t n = 0;
            const std::size_t want = same - at < COPY_BLOCK_SIZE ? same - at : COPY_BLOCK_SIZE;
            // A read of 0 bytes before same is reached means the file has become shorter; without
            // this test at would stand still and the loop would not end.
            if ((err = dos_read_at(config.h, at, buf.get(), want, n)) || n == 0) {
                err_name = &names.config;
                return false;
            }
            if ((err = dos_write(temp.h, {buf.get(), n})))
                return false;
            at += static_cast<std::uint32_t>(n);
        }
        return true;
    };
    copy_pair pair{req.key, req.value, req.rule};
    copy_counts counts;
    const copy_status s = copy_config(read, copy_target{write, start}, {&pair, 1}, counts);
    // Covers an abandoned copy as well as a failed one, since start may have run by then. The flag
    // is cleared first because remove_temp closes the handle.
    if (s != copy_status::copied && temp.open) {
        temp.open = false;
        (void)remove_temp(names, temp.h);
    }
    switch (s) {
    case copy_status::abandoned:
        return finish(req, outcome::unchanged, reason::none, 0);
    case copy_status::read_failed:
        return failed(req, names.config, err);
    case copy_status::write_failed:
        // Comes before the general skip because start refuses a read-only file without a DOS call,
        // so err holds no code to show.
        if (skip == reason::read_only)
            return skipped(req, *skip, {names.config, ": read-only"});
        if (skip)
            return skipped(req, *skip, {names.temp, ": cannot be created: ", dos_error_text(err)});
        return failed(req, *err_name, err);
    case copy_status::copied:
        break;
    }
    // Lines without their quotes are left alone: none can take the value.
    const reason why = req.rule == nullptr ? reason::unknown_key
                       : pair.quoted == 0  ? reason::no_line
                                           : reason::none;
    // Ends the message for no_line: when lines begin with the key but none has both quotes, it
    // must say that the value is what is lacking.
    const std::string_view holds = pair.selected > 0 ? "' and holds a value" : "'";
    // start was never called, so there is no config.$$$ to remove here.
    if (!counts.differs)
        return why == reason::none
                   ? finish(req, outcome::unchanged, why, 0)
                   : skipped(req, why, {names.config, ": no line begins with '", req.key, holds});
    // The copy can differ although no line took the value, for example when an LF became CR LF.
    // With strict that is not enough to replace the file, so config.$$$ is given up.
    if (req.strict && why == reason::no_line) {
        temp.open = false;
        (void)remove_temp(names, temp.h);
        return skipped(req, why, {names.config, ": no line begins with '", req.key, holds});
    }
    // replace_config takes over the temp handle and renames config.dat, so the reading handle has
    // to be closed before it.
    temp.open = false;
    config.open = false;
    (void)dos_close(config.h);
    replace_stage stage;
    if (int e = replace_config(names, temp.h, attr, stage)) {
        // stage is looked at only when the call failed. Past not_replaced the new config.dat is in
        // place, so the outcome is failed but the line still reports the changed lines and
        // replaced.
        if (stage == replace_stage::not_replaced)
            return failed(req, names.temp, e);
        say({names.old, ": ", dos_error_text(e),
             " (config.dat is updated; the next run deletes cfgset.old)"},
            0);
        return finish(req, outcome::failed, reason::not_durable, EXIT_IO_FAILED, pair.changed,
                      true);
    }
    // A setting is changed only when a line of its key was: the line ends
    // alone replace the file too.
    const outcome out = pair.changed > 0      ? outcome::changed
                        : why == reason::none ? outcome::unchanged
                                              : outcome::skipped;
    return finish(req, out, why, 0, pair.changed, true);
}

// --get: the first line the key selects that has its two double quotes.
int get_value(const run_request &req)
{
    // A file not there to be read is an error to --get, as to --strict.
    run_request strict = req;
    // Makes skipped print its words and return the strict status, where an edit without strict
    // would end silently with 0.
    strict.strict = true;
    open_file config;
    std::uint8_t attr = 0;
    if (std::optional<int> status = open_config(strict, config, attr))
        return *status;
    int err = 0;
    std::uint32_t offset = 0;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        err = dos_read_at(config.h, offset, buf, size, n);
        offset += n;
        return err ? -1L : static_cast<long>(n);
    };
    std::string value;
    bool found = false;
    const auto each_line = [&](std::string_view line) {
        const quoted_field q = first_quoted_field(line);
        // A line with the key but without both quotes does not end the search; a later one may
        // hold the value.
        if (!line.starts_with(req.key) || !q.found)
            return true;
        // For ABCDEFG="C:/X" the quotes are at 8 and 13, so 13 - 8 - 1 = 4 characters are taken
        // from 9: C:/X. An empty field gives an empty value, which is why found is kept apart from
        // it.
        value.assign(line.substr(q.open + 1, q.close - q.open - 1));
        found = true;
        return false;
    };
    const auto tail = [](std::string_view) { return false; };
    // A walk stopped by each_line is the normal way to succeed, so only read_failed is an error.
    if (walk_stored_lines(read, each_line, tail) == walk_status::read_failed)
        return failed(req, req.names.config, err);
    if (!found)
        return say({req.names.config, ": no line begins with '", req.key, "' and holds a value"},
                   EXIT_NO_LINE);
    if (int e = write_out(value))
        return e;
    return write_out("\r\n");
}
