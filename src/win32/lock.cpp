// The lock between runs on Windows: a named mutex per directory.
#include "lock.h"

#include "handles.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

namespace
{

// What a run at work changes: its config.$$$, from creation to rename.
std::uint64_t work_sign(const std::wstring &dir)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW((dir + TEMP_WIDE.data()).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) ^
           (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
            data.ftLastWriteTime.dwLowDateTime);
}

// The mutex is waited for as long as its holder shows a sign of a run at
// work, and given up after ten seconds without one: only runs of cfgset
// should take it, but any program of the session could.  Abandoned: a
// run that held it has died; the file is still whole.
sys_error wait_while_at_work(HANDLE m, const std::wstring &dir)
{
    constexpr DWORD PATIENCE_MS = 10000, SLICE_MS = 50;
    std::uint64_t last = work_sign(dir);
    DWORD idle = 0;
    for (;;) {
        const DWORD got = WaitForSingleObject(m, SLICE_MS);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED)
            return {};
        if (got != WAIT_TIMEOUT)
            return last_error();
        const std::uint64_t now = work_sign(dir);
        idle = now != last ? 0 : idle + SLICE_MS;
        last = now;
        if (idle >= PATIENCE_MS)
            return LOCKED;
    }
}

} // namespace

// Every run that could write a directory's config.$$$ waits on a mutex
// named after that directory, taken before the file is opened: Windows
// cannot rename over a file that any process has open, so a run that
// waits must not hold it open, and a lock on a range of the file would
// end with its handle.
sys_error take_lock(const std::wstring &dir, run_lock &lock)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a, over UTF-16 units
    for (wchar_t c : folded(dir))
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    wchar_t mutex_name[64];
    std::swprintf(mutex_name, 64, L"Local\\cfgset-%016llx", static_cast<unsigned long long>(hash));
    HANDLE m = CreateMutexW(nullptr, FALSE, mutex_name);
    if (m == nullptr)
        return last_error();
    const sys_error e = wait_while_at_work(m, dir);
    if (e) {
        CloseHandle(m);
        return e;
    }
    lock = run_lock(reinterpret_cast<native_handle>(m));
    return {};
}
