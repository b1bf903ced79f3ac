// The plain services on Windows (sys.h): handles, the stamp, ReadFile/
// WriteFile and FlushFileBuffers.  The "nothing to do" codes are
// error_codes.h's.
#include "sys.h"

#include "config_open.h"
#include "handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

void close_native(native_handle h)
{
    CloseHandle(reinterpret_cast<HANDLE>(h));
}

sys_error stamp_of(const unique_file &file, file_stamp &stamp)
{
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle_of(file), &info) ||
        !GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic))
        return last_error();
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = basic.LastWriteTime.QuadPart;
    stamp.changed = basic.ChangeTime.QuadPart;
    stamp.links = info.nNumberOfLinks;
    return {};
}

// Two seconds, FAT's step, on every volume: NTFS may update a time late.
bool stamp_may_hide_change(const config_file &, const file_stamp &stamp)
{
    constexpr std::int64_t STEP = 2 * 10000000; // in 100 ns units
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return ticks - std::max(stamp.changed, stamp.modified) < 2 * STEP;
}

// ReadFile at an offset moves the file pointer of a synchronous handle,
// so it is put back where the sequential reads go on.
sys_error read_at(const unique_file &file, std::uint64_t offset, char *buf, std::size_t size,
                  std::size_t &n)
{
    LARGE_INTEGER here{}, none{};
    if (!SetFilePointerEx(handle_of(file), none, &here, FILE_CURRENT))
        return last_error();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const bool ok = ReadFile(handle_of(file), buf, static_cast<DWORD>(size), &got, &at) ||
                    GetLastError() == ERROR_HANDLE_EOF;
    const sys_error e = ok ? sys_error{} : last_error();
    if (!SetFilePointerEx(handle_of(file), here, nullptr, FILE_BEGIN) && !e)
        return last_error();
    n = ok ? got : 0;
    return e;
}

sys_error write_stdout(std::string_view bytes)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr))
            return last_error();
        bytes.remove_prefix(n);
    }
    return {};
}

sys_error write_all(const unique_file &file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(handle_of(file), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                       nullptr))
            return last_error();
        bytes.remove_prefix(n);
    }
    return {};
}

// Windows copies whole files inside the system, never a range of one
// into another.
sys_error copy_range(const unique_file &, std::uint64_t, const unique_file &, std::size_t,
                     std::size_t &)
{
    return CANNOT_COPY_RANGE;
}

// FlushFileBuffers at the end is the only flush Windows has.
void start_writeback(const unique_file &, std::uint64_t, std::uint64_t) {}

sys_error sync_file(const unique_file &file)
{
    return FlushFileBuffers(handle_of(file)) ? sys_error{} : last_error();
}

sys_error close_file(unique_file &file)
{
    return CloseHandle(reinterpret_cast<HANDLE>(file.release())) ? sys_error{} : last_error();
}
