// The run: arguments, file names, the open, the replacement, the status
// and the message.
#include "run.h"

#include "config_copy.h"
#include "line_rules.h"
#include "platform.h"
#include "replace.h"
#include "usage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int EXIT_IO_FAILED = 1;
constexpr int EXIT_BAD_VALUE = 2;
// A large copy is started on its way to the disk every so often, so that
// the final sync does not wait for all of it at once.
constexpr std::uint64_t WRITEBACK_WINDOW = 8 << 20;

int report(std::string_view what, std::string_view why, int status)
{
    std::string line = "cfgset: ";
    line.append(what).append(": ").append(why).append("\n");
    write_message(line);
    return status;
}

int failed(std::string_view file, sys_error err)
{
    return report(file, error_text(err), EXIT_IO_FAILED);
}

// A double quote would end the field early, CR or LF would split the line,
// and a Ctrl-Z would end the text for the next reader.
const char *unstorable(std::string_view value)
{
    for (char c : value) {
        switch (c) {
        case '"':
            return "a double quote";
        case '\r':
            return "a carriage return";
        case '\n':
            return "a line feed";
        case '\x1a':
            return "a Ctrl-Z";
        }
    }
    return nullptr;
}

// Callers pass three arguments; only a lone --help or --version speaks.
int describe(std::string_view arg)
{
    std::string_view text;
    if (arg == "--help")
        text = usage_text();
    else if (arg == "--version")
        text = version_text();
    else
        return 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return report("stdout", std::strerror(errno), EXIT_IO_FAILED);
    return 0;
}

// One run: its arguments, and the names its messages give, as the tool
// built them from DIR in the platform's own form.
struct run_args {
    std::string dir; // converted, "\" and "/" mixed as the tool builds it
    std::string_view key;   // as config.dat holds text
    std::string_view value; // as config.dat holds text
    std::string_view key_shown;
    std::string_view value_shown;
    bool verbose;
    std::string config_name;
    std::string temp_name;
};

// What --verbose adds: the reason of an outcome that is otherwise silent.
int note(const run_args &run, std::string_view what, std::string_view why)
{
    if (run.verbose)
        report(what, why, 0);
    return 0;
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '\'').append(text).append(1, '\'');
    return out;
}

std::string lines(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

// What a copied run did, in one line.
std::string summary(const run_args &run, const copy_counts &counts)
{
    if (find_key(run.key) == nullptr) {
        std::string why = quoted(run.key_shown) + " is not a key of config.dat: no line changed";
        if (const config_key *near = nearest_key(run.key))
            why += " (did you mean " + quoted(near->name) + "?)";
        return why;
    }
    if (counts.selected == 0)
        return "no line begins with " + quoted(run.key_shown);
    if (counts.changed == 0)
        return lines(counts.selected) + (counts.selected == 1 ? " begins" : " begin") +
               " with " + quoted(run.key_shown) + ", none changed";
    return lines(counts.changed) + " changed";
}

// The run stops without replacing config.dat.  Should config.$$$ stay
// behind (a directory where nothing may be removed), the caller hears of
// it, in the same line as what stopped the run.
int give_up(const run_args &run, replacement &copy, std::string_view file, sys_error err)
{
    const sys_error left = copy.rollback();
    if (!left)
        return err ? failed(file, err) : 0;
    const std::string why = err ? error_text(err) + "; config.$$$ was left: " : "left behind: ";
    return report(err ? file : run.temp_name, why + error_text(left), EXIT_IO_FAILED);
}

// FNV-1a: cheap, and the same whatever pieces the bytes come in.
std::uint64_t hash_bytes(std::uint64_t hash, const char *bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return hash;
}

constexpr std::uint64_t HASH_START = 14695981039346656037ull;

// What the copy of one run read and did, and what stopped it.  hashing:
// the file's times may not show a change, so what was read is hashed, to
// be read again before the rename.
struct copy_result {
    sys_error err;
    std::uint64_t bytes_read = 0;
    bool hashing = false;
    std::uint64_t hash = HASH_START;
    copy_counts counts;
};

// config.dat through the line rules into config.$$$.  A large copy is
// started on its way to the disk as it goes.
copy_status copy_file(const run_args &run, const config_file &config, const replacement &copy,
                      copy_result &result)
{
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        result.err = read_some(config.file, buf, size, n);
        result.bytes_read += n;
        if (result.hashing)
            result.hash = hash_bytes(result.hash, buf, n);
        return result.err ? -1L : static_cast<long>(n);
    };
    std::uint64_t written = 0, written_back = 0;
    const auto write = [&](std::string_view bytes) {
        if ((result.err = write_all(copy.file(), bytes)))
            return false;
        written += bytes.size();
        if (written - written_back >= WRITEBACK_WINDOW) {
            start_writeback(copy.file(), written_back, written - written_back);
            written_back = written;
        }
        return true;
    };
    return copy_config(read, write, run.key, run.value, result.counts);
}

sys_error read_again(const config_file &config, const copy_result &result)
{
    std::vector<char> buf(256 << 10);
    std::uint64_t hash = HASH_START, at = 0;
    while (at < result.bytes_read) {
        std::size_t n = 0;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), result.bytes_read - at));
        if (sys_error err = read_at(config.file, at, buf.data(), want, n))
            return err;
        if (n == 0)
            return CHANGED_FILE;
        hash = hash_bytes(hash, buf.data(), n);
        at += n;
    }
    return hash == result.hash ? sys_error{} : CHANGED_FILE;
}

// Another program may have changed config.dat during the copy, which would
// then undo what it did, or put its own file in its place, which the
// rename would throw away.  Every byte must have been read; the stamp
// must be that of the open (size, times, links); where the file's times
// are too coarse to tell, its content must read the same again; and the
// name must still lead to it.  Right before the rename: what changes
// after this is lost.
sys_error check_unchanged(const config_file &config, const file_stamp &before,
                          const copy_result &result)
{
    file_stamp after;
    if (sys_error err = stamp_of(config.file, after))
        return err;
    if (after != before || (!result.counts.ctrl_z && result.bytes_read != before.size))
        return CHANGED_FILE;
    if (result.hashing)
        if (sys_error err = read_again(config, result))
            return err;
    return check_still_named(config);
}

// The lock taken by open_config is held until config goes, after the
// rename, so that no other run uses the directory's config.$$$ meanwhile.
int rewrite_config(const run_args &run)
{
    config_file config;
    sys_error opened = open_config(run.dir + "\\config.dat", config);
    if (!opened)
        opened = config.write_denied;
    if (sys_error err = opened)
        return config_unavailable(err) ? note(run, run.config_name, "nothing to do: " + error_text(err))
               : err.code == LOCKED.code ? failed(native_name(run.dir), err)
                                         : failed(run.config_name, err);
    // As the file was when it was opened: any change from here on counts.
    file_stamp before;
    if (sys_error err = stamp_of(config.file, before))
        return failed(run.config_name, err);
    const bool coarse_times = stamp_may_hide_change(config.file, before);
    replacement copy(config);
    if (sys_error err = copy.begin())
        return temp_not_creatable(err)
                   ? note(run, run.temp_name, "nothing to do: cannot be created: " + error_text(err))
                   : failed(run.temp_name, err);
    if (sys_error err = copy_metadata(config.file, copy.file()))
        return give_up(run, copy, run.temp_name, err);
    copy_result result;
    result.hashing = coarse_times;
    switch (copy_file(run, config, copy, result)) {
    case copy_status::abandoned:
        if (give_up(run, copy, "", {}) != 0)
            return EXIT_IO_FAILED;
        return note(run, run.config_name,
                    "nothing to do: " + quoted(run.value_shown) + " is listed already");
    case copy_status::read_failed:
        return give_up(run, copy, run.config_name, result.err);
    case copy_status::write_failed:
        return give_up(run, copy, run.temp_name, result.err);
    case copy_status::copied:
        break;
    }
    if (sys_error err = copy.sync())
        return give_up(run, copy, run.temp_name, err);
    // After the sync, which can take long: a change during it counts too.
    if (sys_error err = check_unchanged(config, before, result))
        return give_up(run, copy, run.config_name, err);
    // Only read from, so closing it can lose nothing; the lock stays.
    config.file = unique_file();
    if (sys_error err = copy.commit())
        return give_up(run, copy, run.temp_name, err);
    // config.dat has its new content; only its durability is in doubt.
    if (sys_error err = sync_directory(config)) {
        const std::string dir = directory_name(config);
        return report(dir.empty() ? native_name(run.dir) : dir,
                      error_text(err) + " (config.dat is updated; the directory could not be synced)",
                      EXIT_IO_FAILED);
    }
    return note(run, run.config_name, summary(run, result.counts));
}

int check_and_rewrite(const argument &dir, const argument &key, const argument &value,
                      bool verbose)
{
    if (!value.text_exact)
        return report("value",
                      "holds a character the ANSI code page lacks, which config.dat cannot store",
                      EXIT_BAD_VALUE);
    if (const char *what = unstorable(value.text))
        return report("value", std::string("holds ") + what + ", which config.dat cannot store",
                      EXIT_BAD_VALUE);
    // An empty variable in an install script would otherwise name the
    // root's config.dat; "\" or "/" still does, for a caller who means it.
    if (dir.name.empty())
        return report("directory", "is empty, which names no directory", EXIT_BAD_VALUE);
    run_args run{built_directory(dir.name), key.text, value.text, key.name, value.name,
                 verbose, {}, {}};
    run.config_name = native_name(run.dir + "\\config.dat");
    run.temp_name = native_name(run.dir + "\\config.$$$");
    return rewrite_config(run);
}

} // namespace

int update_config(int argc, char **argv)
{
    if (sys_error err = open_standard_streams())
        return failed("/dev/null", err);
    std::vector<argument> args;
    if (sys_error err = command_line(argc, argv, args))
        return failed("arguments", err);
    if (args.size() == 2)
        return describe(args[1].name);
    // --verbose counts only in front of the three arguments; a directory of
    // that name is still reached as ./--verbose.
    const bool verbose = args.size() >= 2 && args[1].name == "--verbose";
    if (verbose && args.size() != 5)
        return report("arguments",
                      "wrong number, nothing to do (usage: cfgset [--verbose] DIR KEY VALUE)", 0);
    if (!verbose && args.size() != 4)
        return 0;
    const std::size_t first = verbose ? 2 : 1;
    return check_and_rewrite(args[first], args[first + 1], args[first + 2], verbose);
}
