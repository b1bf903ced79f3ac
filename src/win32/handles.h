// handles.h - the small helpers the Windows platform files share.
#pragma once

#include "config_open.h"
#include "platform_common.h"
#include "sys.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

inline sys_error last_error()
{
    return {static_cast<int>(GetLastError())};
}

inline HANDLE handle_of(const unique_file &f)
{
    return reinterpret_cast<HANDLE>(f.get());
}

inline unique_file owned(HANDLE h)
{
    return unique_file(h == INVALID_HANDLE_VALUE ? NO_HANDLE : reinterpret_cast<native_handle>(h));
}

// TEMP_NAME as the W calls take it.
inline constexpr auto TEMP_WIDE = [] {
    std::array<wchar_t, sizeof TEMP_NAME> w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<wchar_t>(TEMP_NAME[i]);
    return w;
}();

// The tool keeps names in UTF-8, so that every name reaches the file
// system whatever the code page; the calls here take UTF-16 (utf16.cpp).
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view w);

// The tool's handle on the file keeps nobody else from reading it.
inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline unique_file open_for(const std::wstring &name, DWORD access, DWORD flags)
{
    return owned(
        CreateFileW(name.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr));
}

// The file systems fold case, and so do the names compared here.
inline std::wstring folded(std::wstring_view name)
{
    std::wstring out(name);
    if (!out.empty())
        CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

inline sys_error identity_of(HANDLE h, file_identity &id)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return last_error();
    id.volume = info.dwVolumeSerialNumber;
    id.index = static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return {};
}

// Whether name leads to the file or directory h has open.
inline bool leads_to(const std::wstring &name, HANDLE h)
{
    unique_file other = open_for(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    file_identity a, b;
    return other && !identity_of(handle_of(other), a) && !identity_of(h, b) && a == b;
}

// --backup's file, made before the rename: a console event (Ctrl-C, a
// closed window) that removes config.$$$ removes it too, as a run ended
// before its rename leaves config.dat as it was.  Disarmed when the run
// removes it itself, and by disarm_cleanup.  (temp_file.cpp)
void arm_backup_removal(const std::wstring &path);
void disarm_backup_removal();

inline std::wstring target_path(const config_file &config)
{
    return wide(config.place.dir_path + config.base);
}
