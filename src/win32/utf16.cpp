// Where Windows meets the tool's UTF-8: UTF-16 as UTF-8 and as the ANSI
// code page, the C runtime's arguments, FormatMessageW, the console, names.
#include "sys.h"

#include "handles.h"
#include "line_rules.h"

#include <windows.h>

#include <string>
#include <vector>

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

namespace
{

// Text for config.dat, in the ANSI code page as the narrow arguments have
// always given it; exact is false when the code page lacks a character,
// which would else be written as "?" or as a look-alike.
std::string ansi(std::wstring_view w, bool &exact)
{
    exact = true;
    if (w.empty())
        return {};
    const UINT cp = GetACP();
    BOOL defaulted = FALSE;
    // The UTF-8 code page has every character, and takes no such flags.
    const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL *used = cp == CP_UTF8 ? nullptr : &defaulted;
    const int len = static_cast<int>(w.size());
    const int n = WideCharToMultiByte(cp, flags, w.data(), len, nullptr, 0, nullptr, used);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, flags, w.data(), len, out.data(), n, nullptr, used);
    exact = n > 0 && !defaulted;
    return out;
}

} // namespace

std::string error_text(sys_error err)
{
    if (err.code < 0)
        return tool_error_text(err);
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err.code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n != 0 ? utf8({text, n}) : "error " + std::to_string(err.code);
    LocalFree(text);
    // The system's messages end in a full stop and a line end; the tool's
    // own shape has neither.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

namespace
{

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// The separators at the start of text: \\\\server, as a script that
// doubles every "\" writes it, is a share as \\server is.
std::size_t leading_separators(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && is_separator(text[n]))
        ++n;
    return n;
}

} // namespace

// Converted as it stood, \\server\share would become /server/share, a
// folder on the current drive.  Separators alone still name the root.
std::string built_directory(std::string_view dir)
{
    const std::size_t lead = leading_separators(dir);
    if (lead < 2 || lead == dir.size())
        return to_forward_slashes(dir);
    std::string built = "\\\\";
    dir.remove_prefix(lead);
    if (dir.size() >= 2 && (dir[0] == '?' || dir[0] == '.') && is_separator(dir[1])) {
        built.append(1, dir[0]).append(1, '\\');
        dir.remove_prefix(1 + leading_separators(dir.substr(1)));
    }
    return built + to_forward_slashes(dir);
}

// Windows takes the names as the tool builds them.
std::string native_name(std::string_view built)
{
    return std::string(built);
}

extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int glob, void *info);

// The C runtime's own split of the UTF-16 command line, so that batch
// callers see no change in how their arguments are taken apart.
sys_error command_line(int, char **, std::vector<argument> &args)
{
    int argc = 0;
    wchar_t **argv = nullptr;
    wchar_t **env = nullptr;
    int info = 0;
    if (__wgetmainargs(&argc, &argv, &env, 0, &info) != 0)
        return {ERROR_NOT_ENOUGH_MEMORY};
    for (int i = 0; i < argc; ++i) {
        argument a;
        a.name = utf8(argv[i]);
        a.text = ansi(argv[i], a.text_exact);
        args.push_back(std::move(a));
    }
    return {};
}

// Windows gives a process without a standard handle none, and no file
// the run opens can take its place.
sys_error open_standard_streams()
{
    return {};
}

// A console shows UTF-16 whatever its code page; anything else gets UTF-8.
void write_message(std::string_view line)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD done = 0;
    if (GetConsoleMode(err, &mode)) {
        const std::wstring w = wide(line);
        WriteConsoleW(err, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    } else {
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
    }
}
