// config.$$$'s primitives on Windows (temp_file.h; its life is replace.h's):
// made CREATE_NEW beside the file, removed by a console control handler,
// and renamed over the file with MoveFileExW, written through, and again
// for a while when another program holds the file.
#include "temp_file.h"

#include "handles.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace
{

std::wstring temp_path(const config_file &config)
{
    return wide(config.place.dir_path) + TEMP_WIDE.data();
}

// FAT and exFAT make a file's index of where its entry is, which a rename
// moves; NTFS, ReFS and a share's server keep it.
bool index_kept_by_rename(HANDLE h)
{
    wchar_t fs[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1))
        return false;
    const std::wstring name = folded(fs);
    return name.find(L"fat") == std::wstring::npos;
}

volatile LONG cleanup_armed = 0;
std::wstring cleanup_path;
volatile LONG backup_armed = 0;
std::wstring backup_armed_path;

// The backup goes only when config.$$$ did: a rename done already, which
// the clean-up was not yet disarmed for, finds no config.$$$ to remove,
// and the old file's backup is then kept.
void remove_temp_and_backup()
{
    if (InterlockedExchange(&cleanup_armed, 0) != 0 && DeleteFileW(cleanup_path.c_str()) &&
        InterlockedExchange(&backup_armed, 0) != 0)
        DeleteFileW(backup_armed_path.c_str());
}

// Runs on a thread of its own while the run goes on; whichever of the two
// disarms first decides, and the rename and the removal cannot both win.
BOOL WINAPI remove_temp_on_event(DWORD)
{
    remove_temp_and_backup();
    return FALSE; // the default handler then ends the process
}

} // namespace

// Armed before the file exists: the handler runs on a thread of its own,
// and an event between the create and the arming would leave the file
// behind.  DeleteFileW of a name not yet there does nothing.
void hold_cleanup(const config_file &config)
{
    static bool installed = false;
    if (!installed)
        installed = SetConsoleCtrlHandler(remove_temp_on_event, TRUE) != 0;
    cleanup_path = temp_path(config);
    InterlockedExchange(&cleanup_armed, 1);
}

void disarm_cleanup()
{
    InterlockedExchange(&cleanup_armed, 0);
    InterlockedExchange(&backup_armed, 0);
}

void arm_backup_removal(const std::wstring &path)
{
    backup_armed_path = path;
    InterlockedExchange(&backup_armed, 1);
}

void disarm_backup_removal()
{
    InterlockedExchange(&backup_armed, 0);
}

sys_error create_exclusive(const config_file &config, unique_file &temp)
{
    // DeleteFile removes a link itself, never what it points to; CREATE_NEW
    // then fails on any name that is still there, so a link planted in
    // between is never written through.  FILE_SHARE_DELETE lets the
    // clean-up of a console event remove the file while it is open.
    const std::wstring path = temp_path(config);
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return last_error();
    temp =
        owned(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!temp)
        return last_error();
    config.place.own_temp_known = index_kept_by_rename(handle_of(temp)) &&
                                  !identity_of(handle_of(temp), config.place.own_temp);
    return {};
}

namespace
{

// The ERROR_ACCESS_DENIED of a rename comes for an ACL that forbids it,
// for a file that another program holds open sharing its deletion (under
// Wine, open at all), and for one whose deletion is pending; an open for
// deletion alone tells them apart.
bool open_elsewhere(const std::wstring &target)
{
    using last_status = LONG(WINAPI *)();
    static const auto status = reinterpret_cast<last_status>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
    constexpr LONG STATUS_DELETE_PENDING = static_cast<LONG>(0xC0000056);
    unique_file probe = owned(CreateFileW(target.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe)
        return true;
    if (GetLastError() == ERROR_SHARING_VIOLATION)
        return true;
    return status != nullptr && status() == STATUS_DELETE_PENDING;
}

bool held_by_another(const std::wstring &target, DWORD e)
{
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
           (e == ERROR_ACCESS_DENIED && open_elsewhere(target));
}

} // namespace

// A program that holds config.dat open without sharing its deletion, as
// an indexer or a virus scanner does for a moment, keeps it from being
// replaced: the rename is tried again, ever less often, for about two
// seconds, then given up as HELD.  Any other failure is said at once.
sys_error rename_over(const config_file &config)
{
    constexpr ULONGLONG PATIENCE_MS = 2000;
    constexpr DWORD FIRST_PAUSE_MS = 10, LONGEST_PAUSE_MS = 250;
    const std::wstring from = temp_path(config), to = target_path(config);
    const ULONGLONG start = GetTickCount64();
    for (DWORD pause = FIRST_PAUSE_MS;; pause = std::min(2 * pause, LONGEST_PAUSE_MS)) {
        // WRITE_THROUGH: the call returns once the rename is on the disk.
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD e = GetLastError();
        if (!held_by_another(to, e))
            return {static_cast<int>(e)};
        if (GetTickCount64() - start >= PATIENCE_MS)
            return HELD;
        Sleep(pause);
    }
    return {};
}

// Every run of this build on the folder shares the lock (lock.h), from
// any session, machine or Wine prefix; but a share without byte-range
// locks holds apart the runs of one session only, and a run of the Linux
// build writing through Samba is not held apart at all (lock.h).  Right
// after the rename the name must lead to this run's copy, by its index.
// Windows has no lease: an open for writing during the rename is not seen.
// A check that cannot tell (FAT, an error) says nothing: the rename is done.
sys_error check_published(const config_file &config)
{
    if (!std::exchange(config.place.own_temp_known, false))
        return {};
    const unique_file named =
        open_for(target_path(config), FILE_READ_ATTRIBUTES, FILE_ATTRIBUTE_NORMAL);
    file_identity now;
    if (!named || identity_of(handle_of(named), now))
        return {};
    return now == config.place.own_temp ? sys_error{} : NOT_OUR_COPY;
}

// Windows has no sync of a directory; MOVEFILE_WRITE_THROUGH has made the
// rename durable already.
sys_error sync_directory(const config_file &)
{
    return {};
}

sys_error unlink_temp(const config_file &config)
{
    const bool gone =
        DeleteFileW(temp_path(config).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    return gone ? sys_error{} : last_error();
}

// The event handler's own way, from the run's thread.
void remove_temp_at_once()
{
    remove_temp_and_backup();
}

// The console's events come on a thread of their own, which removes
// config.$$$ itself: nothing waits to be looked for.
void end_run_if_signalled() {}
