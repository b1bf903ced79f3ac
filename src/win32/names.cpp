// A name of config.dat as the Windows calls take it: its separators made
// single, then absolute behind "\\?\".
#include "names.h"

#include "handles.h"

#include <windows.h>

#include <cwctype>

namespace
{

constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The part of the name that its separators belong to, which a collapse
// would turn into something else.  built_directory writes a prefix with
// "\\" and every other separator as "/", so "/\config.dat", the root's,
// is no share.
std::size_t root_size(std::wstring_view name)
{
    if (name.substr(0, 4) == L"\\\\?\\" && name.size() >= 8 && is_separator(name[7]) &&
        towupper(name[4]) == L'U' && towupper(name[5]) == L'N' && towupper(name[6]) == L'C')
        return 8;
    if (name.substr(0, 4) == L"\\\\?\\" || name.substr(0, 4) == L"\\\\.\\")
        return 4;
    return name.substr(0, 2) == L"\\\\" ? 2 : 0;
}

} // namespace

std::wstring single_separators(std::wstring_view name)
{
    const std::size_t root = root_size(name);
    std::wstring out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i < root || !is_separator(name[i]))
            out += is_separator(name[i]) ? L'\\' : name[i];
        else if (out.size() == root ? root == 0 : out.back() != L'\\')
            out += L'\\';
    }
    return out;
}

std::wstring long_form(const std::string &name)
{
    const std::wstring w = single_separators(wide(name));
    if (w.compare(0, LONG_PREFIX.size(), LONG_PREFIX) == 0)
        return w;
    const DWORD size = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return w;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(w.c_str(), size, full.data(), nullptr));
    if (full.compare(0, LONG_PREFIX.size(), L"\\\\.\\") == 0)
        return std::wstring(LONG_PREFIX) + full.substr(LONG_PREFIX.size());
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return std::wstring(LONG_PREFIX) + full;
}
