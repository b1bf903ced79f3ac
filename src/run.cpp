// The run: arguments, file names, the open, the replacement, the status
// and the message.
#include "run.h"

#include "config_copy.h"
#include "line_rules.h"
#include "platform.h"
#include "replace.h"
#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int EXIT_IO_FAILED = 1;
constexpr int EXIT_BAD_VALUE = 2;

int report(std::string_view what, std::string_view why, int status)
{
    std::fprintf(stderr, "cfgset: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(why.size()), why.data());
    return status;
}

int failed(std::string_view file, sys_error err)
{
    return report(file, error_text(err), EXIT_IO_FAILED);
}

// A double quote would end the field early, CR or LF would split the line,
// and a Ctrl-Z would end the text for the next reader.
bool storable(std::string_view value)
{
    return value.find_first_of(std::string_view("\"\r\n\x1a", 4)) == std::string_view::npos;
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

// The run stops without replacing config.dat.  Should config.$$$ stay
// behind (a directory where nothing may be removed), the caller hears of
// it, in the same line as what stopped the run.
int give_up(replacement &copy, std::string_view file, sys_error err)
{
    const sys_error left = copy.rollback();
    if (!left)
        return err ? failed(file, err) : 0;
    std::string why = err ? error_text(err) + "; config.$$$ was left: " : "left behind: ";
    return report(err ? file : "config.$$$", why + error_text(left), EXIT_IO_FAILED);
}

// The lock taken by open_config is held until config goes, after the
// rename, so that no other run uses the directory's config.$$$ meanwhile.
int rewrite_config(const std::string &dir, std::string_view key, std::string_view value)
{
    config_file config;
    if (sys_error err = open_config(dir + "\\config.dat", config))
        return config_unavailable(err) ? 0 : failed("config.dat", err);
    replacement copy(config);
    if (sys_error err = copy.begin())
        return temp_not_creatable(err) ? 0 : failed("config.$$$", err);
    if (sys_error err = copy_metadata(config.file, copy.file()))
        return give_up(copy, "config.$$$", err);
    sys_error err;
    const auto read = [&](char *buf, std::size_t size) {
        std::size_t n = 0;
        err = read_some(config.file, buf, size, n);
        return err ? -1L : static_cast<long>(n);
    };
    const auto write = [&](std::string_view bytes) { return !(err = write_all(copy.file(), bytes)); };
    switch (copy_config(read, write, key, value)) {
    case copy_status::abandoned:
        return give_up(copy, "", {});
    case copy_status::read_failed:
        return give_up(copy, "config.dat", err);
    case copy_status::write_failed:
        return give_up(copy, "config.$$$", err);
    case copy_status::copied:
        break;
    }
    // Only read from, so closing it can lose nothing; the lock stays.
    config.file = unique_file();
    if ((err = copy.commit()))
        return give_up(copy, "config.$$$", err);
    // config.dat has its new content; only its durability is in doubt.
    if ((err = sync_directory(config)))
        return failed(dir, err);
    return 0;
}

} // namespace

int update_config(int argc, char **argv)
{
    if (argc == 2)
        return describe(argv[1]);
    if (argc != 4)
        return 0;
    const std::string_view key = argv[2];
    const std::string_view value = argv[3];
    if (!storable(value))
        return report("value",
                      "holds a double quote, CR, LF or Ctrl-Z, which config.dat cannot store",
                      EXIT_BAD_VALUE);
    // An empty variable in an install script would otherwise name the
    // root's config.dat; "\" or "/" still does, for a caller who means it.
    if (argv[1][0] == '\0')
        return report("directory", "is empty, which names no directory", EXIT_BAD_VALUE);
    return rewrite_config(to_forward_slashes(argv[1]), key, value);
}
