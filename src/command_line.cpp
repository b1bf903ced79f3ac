// The program: the command line taken and checked, then the run it asks
// for.  Everything that can be refused is refused here, before anything
// is opened.
#include "command_line.h"

#include "edit.h"
#include "get.h"
#include "line_rules.h"
#include "message.h"
#include "options.h"
#include "report.h"
#include "sys.h"
#include "temp_file.h"
#include "usage.h"

#include <vector>

namespace
{

constexpr int EXIT_IO_FAILED = 1;

// Only a lone --help or --version speaks on stdout.
int describe(std::string_view text)
{
    if (sys_error err = write_stdout(text))
        return report("stdout", error_text(err), EXIT_IO_FAILED);
    return 0;
}

const char *unstorable(const argument &value)
{
    if (!value.text_exact)
        return "a character the ANSI code page lacks";
    return unstorable_character(value.text);
}

// Every value is checked before anything is opened: all or none.  Gives
// whether the run stops here, its report settled.
bool refused_request(const edit_request &req, const std::vector<argument> &args, std::size_t first,
                     run_report &report)
{
    for (std::size_t i = 0; i < req.pairs.size() && req.mode != call_mode::get; ++i)
        if (const char *what = unstorable(args[first + 2 + 2 * i])) {
            settle_refused(report, i, reason::value, "value for " + quoted(req.keys_shown[i]),
                           std::string("holds ") + what + ", which config.dat cannot store");
            return true;
        }
    // A list value with commas names several items, each of which must
    // be one: nothing is touched for a caller's list with a hole in it.
    for (std::size_t i = 0; i < req.pairs.size(); ++i)
        if (const config_key *rule = req.pairs[i].rule;
            rule && rule->kind == key_kind::list_key && holds_empty_item(req.pairs[i].value)) {
            settle_refused(report, i, reason::value, "value for " + quoted(req.keys_shown[i]),
                           "holds an empty item between its commas, which names no item");
            return true;
        }
    // An empty variable in an install script would otherwise name the
    // root's config.dat; "\" or "/" still does, for a caller who means it.
    if (args[first].name.empty()) {
        settle_refused(report, std::string::npos, reason::usage, "directory",
                       "is empty, which names no directory");
        return true;
    }
    // The key table is fixed: --strict refuses a key it lacks at once.
    if (report.with.strict)
        for (std::size_t i = 0; i < req.pairs.size(); ++i)
            if (req.pairs[i].rule == nullptr) {
                for (std::size_t j = 0; j < req.pairs.size(); ++j)
                    report.settings[j].out = outcome::skipped;
                report.settings[i].why = reason::unknown_key;
                return true;
            }
    return false;
}

edit_request make_request(const parsed_call &call, const std::vector<argument> &args)
{
    const std::size_t first = call.operands + 1;
    edit_request req{call.mode, call.with, built_directory(args[first].name), {}, {}, {}, {},
                     {},        {}};
    req.config_name = shown(native_name(req.dir + "\\config.dat"));
    req.temp_name = shown(native_name(req.dir + "\\config.$$$"));
    req.dir_name = shown(native_name(req.dir));
    req.backup = call.backup;
    if (!req.backup.empty())
        req.backup_name = shown(native_name(req.dir + "\\" + req.backup));
    const std::size_t step = call.mode == call_mode::get ? 1 : 2;
    for (std::size_t i = first + 1; i + step <= args.size(); i += step) {
        const argument &key = args[i];
        const std::string_view value = step == 2 ? std::string_view(args[i + 1].text) : "";
        req.pairs.push_back({key.text, value, find_key(key.text), call.mode == call_mode::remove});
        req.keys_shown.push_back(key.name);
        req.values_shown.push_back(step == 2 ? args[i + 1].name : "");
    }
    return req;
}

} // namespace

int update_config(int argc, char **argv)
{
    if (sys_error err = open_standard_streams())
        return report("/dev/null", error_text(err), EXIT_IO_FAILED);
    std::vector<argument> args;
    if (sys_error err = command_line(argc, argv, args))
        return report("arguments", error_text(err), EXIT_IO_FAILED);
    std::vector<std::string_view> names;
    for (std::size_t i = 1; i < args.size(); ++i)
        names.push_back(args[i].name);
    const parsed_call call = parse_call(names);
    switch (call.mode) {
    case call_mode::nothing:
        return 0;
    case call_mode::help:
        return describe(usage_text());
    case call_mode::version:
        return describe(version_text());
    case call_mode::usage_error:
        return refuse_call(call.with, call.error);
    default:
        break;
    }
    const edit_request req = make_request(call, args);
    run_report report = report_of(req);
    if (refused_request(req, args, call.operands + 1, report))
        return say(report);
    return call.mode == call_mode::get ? get_value(req) : edit_config(req);
}
