// The lock between runs on Windows: a mutex named after the folder's
// identity, then a byte-range lock on config.lck where there can be one
// (lock.h).
#include "lock.h"

#include "handles.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <utility>
#include <vector>

namespace
{

constexpr DWORD SLICE_MS = 10;
constexpr std::wstring_view LOCK_NAME = L"config.lck";

// The config.lck this process holds, if any, and where it is, for its
// removal: Wine takes a simple name in a rename as relative to the current
// directory, not to the file's.  The run_lock holds the mutex.
HANDLE held_file = nullptr;
std::wstring held_name;
bool held_shared = false; // by a run that only reads
// What the folder said when config.lck, a new file there, was refused.
sys_error lock_file_refused;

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

// Counts the time in which nothing shows a run at work.
struct patience {
    std::wstring dir;
    std::uint64_t last = work_sign(dir);
    DWORD idle = 0;

    bool lost()
    {
        const std::uint64_t now = work_sign(dir);
        idle = now != last ? 0 : idle + SLICE_MS;
        last = now;
        return idle >= LOCK_PATIENCE_MS;
    }
};

bool no_range_locks(DWORD e)
{
    return e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION;
}

// The folder's mutex, not yet waited for.
sys_error open_mutex(const std::wstring &dir, unique_handle<close_native> &mutex)
{
    unique_file folder = open_for(dir, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    file_identity id;
    if (!folder)
        return last_error();
    if (sys_error e = identity_of(handle_of(folder), id))
        return e;
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\cfgset-%08lx-%016llx", static_cast<unsigned long>(id.volume),
                  static_cast<unsigned long long>(id.index));
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (m == nullptr)
        return last_error();
    mutex = unique_handle<close_native>(reinterpret_cast<native_handle>(m));
    return {};
}

// The mutex is waited for as long as its holder shows a sign of a run at
// work.  Abandoned: a run that held it has died; the file is still whole.
sys_error wait_mutex(const unique_handle<close_native> &mutex, patience &wait)
{
    for (;;) {
        const DWORD got = WaitForSingleObject(reinterpret_cast<HANDLE>(mutex.get()), SLICE_MS);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED)
            return {};
        const sys_error e =
            got == WAIT_TIMEOUT ? (wait.lost() ? LOCKED : sys_error{}) : last_error();
        if (e)
            return e;
    }
}

enum class attempt { held, again, no_file_lock, failed };

// One config.lck, locked once it is free; again when its holder removed
// it meanwhile (which shows a run at work, as a change of config.$$$ does).
// Opened for writing, though nothing writes it: Wine holds an exclusive
// lock as a POSIX write lock, which a handle without write access cannot
// take, and gives it a shared one instead.
attempt lock_file(const std::wstring &name, bool shared, patience &wait, unique_file &file,
                  sys_error &err)
{
    file = owned(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, SHARE_ALL,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD e = GetLastError();
        err = last_error();
        if (e != ERROR_ACCESS_DENIED && e != ERROR_WRITE_PROTECT)
            return attempt::failed;
        // One there already may be refused for its own sake.
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == ERROR_FILE_NOT_FOUND)
            lock_file_refused = err;
        return attempt::no_file_lock;
    }
    for (;;) {
        OVERLAPPED at{};
        const DWORD kind = shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
        const bool got =
            LockFileEx(handle_of(file), kind | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
        const DWORD e = got ? 0 : GetLastError();
        if (!leads_to(name, handle_of(file))) {
            wait.idle = 0;
            return attempt::again;
        }
        if (got)
            return attempt::held;
        if (no_range_locks(e))
            return attempt::no_file_lock;
        if (e != ERROR_LOCK_VIOLATION) {
            err = {static_cast<int>(e)};
            return attempt::failed;
        }
        if (wait.lost()) {
            err = LOCKED;
            return attempt::failed;
        }
        Sleep(SLICE_MS);
    }
}

// Renamed away under the lock, so that no run can find config.lck's name
// on this file once the lock ends, then deleted when the last handle on it
// closes.  A name that cannot be made leaves config.lck for the next run,
// which finds it unlocked.
void remove_lock_file(HANDLE h)
{
    LARGE_INTEGER tick{};
    QueryPerformanceCounter(&tick);
    wchar_t suffix[40];
    std::swprintf(suffix, 40, L".%lx-%llx", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long long>(tick.QuadPart));
    const std::wstring to = held_name + suffix;
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buf.data());
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    to.copy(rename->FileName, to.size());
    if (!SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(buf.size())))
        return;
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
}

} // namespace

// A run that held config.lck shared removes it only as its last holder:
// when, its own lock let go, it can have the file alone.  The mutex of a
// run that never waited for it is not its own to release, and stays so.
void release_lock_native(native_handle h)
{
    if (held_file != nullptr) {
        OVERLAPPED at{};
        if (!held_shared ||
            (UnlockFileEx(held_file, 0, 1, 0, &at) &&
             LockFileEx(held_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &at)))
            remove_lock_file(held_file);
        CloseHandle(std::exchange(held_file, nullptr));
    }
    ReleaseMutex(reinterpret_cast<HANDLE>(h));
    CloseHandle(reinterpret_cast<HANDLE>(h));
}

// The mutex first, which wakes the next run of the session at once, so
// that only one run of each session polls config.lck.  Waiters hold
// config.lck open, never config.dat, which the run must be able to
// replace; either lock ends with its handle, so a run that dies leaves
// none behind.  A run that only reads shares config.lck with the others
// that read and passes the mutex by, which it waits for only where
// config.lck cannot be locked.
sys_error take_lock(const std::wstring &dir, bool shared, run_lock &lock)
{
    const std::wstring name = dir + std::wstring(LOCK_NAME);
    lock_file_refused = {};
    patience wait{dir};
    unique_handle<close_native> mutex;
    if (sys_error e = open_mutex(dir, mutex))
        return e;
    if (!shared)
        if (sys_error e = wait_mutex(mutex, wait))
            return e;
    for (;;) {
        unique_file file;
        sys_error err;
        switch (lock_file(name, shared, wait, file, err)) {
        case attempt::held:
            held_name = name;
            held_file = handle_of(file);
            held_shared = shared;
            file.release();
            lock = run_lock(mutex.release());
            return {};
        case attempt::no_file_lock:
            if (shared)
                if (sys_error e = wait_mutex(mutex, wait))
                    return e;
            lock = run_lock(mutex.release());
            return {};
        case attempt::again:
            continue;
        case attempt::failed:
            ReleaseMutex(reinterpret_cast<HANDLE>(mutex.get()));
            return err;
        }
    }
}

sys_error new_file_refused()
{
    return lock_file_refused;
}
