// config.$$$ on Windows, from its creation to its rename or removal: made
// CREATE_NEW beside the file, removed by a console control handler, and
// renamed over the file with MoveFileExW, written through.
#include "temp_file.h"

#include "handles.h"

#include <windows.h>

namespace
{

std::wstring temp_path(const config_file &config)
{
    return wide(config.place.dir_path) + TEMP_WIDE.data();
}

volatile LONG cleanup_armed = 0;
std::wstring cleanup_path;

// Runs on a thread of its own while the run goes on; whichever of the two
// disarms first decides, and the rename and the removal cannot both win.
BOOL WINAPI remove_temp_on_event(DWORD)
{
    if (InterlockedExchange(&cleanup_armed, 0) != 0)
        DeleteFileW(cleanup_path.c_str());
    return FALSE; // the default handler then ends the process
}

void arm_cleanup(const config_file &config)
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
}

sys_error make_temp(const config_file &config, unique_file &temp)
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
    return temp ? sys_error{} : last_error();
}

} // namespace

// Armed first: a signal between the create and the arming would leave
// the new file behind.
sys_error create_temp(const config_file &config, unique_file &temp)
{
    arm_cleanup(config);
    const sys_error e = make_temp(config, temp);
    if (e)
        disarm_cleanup();
    return e;
}

sys_error replace_with_temp(const config_file &config)
{
    // WRITE_THROUGH: the call returns once the rename is on the disk.
    if (!MoveFileExW(temp_path(config).c_str(), target_path(config).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    disarm_cleanup();
    return {};
}

// One machine's runs share the lock (lock.h): the name can lead to no
// other run's copy.
sys_error check_published(const config_file &)
{
    return {};
}

// Windows has no sync of a directory; MOVEFILE_WRITE_THROUGH has made the
// rename durable already.
sys_error sync_directory(const config_file &)
{
    return {};
}

sys_error may_create_temp(const config_file &)
{
    return {};
}

// Disarmed after the removal: an event in between finds nothing left.
sys_error remove_temp(const config_file &config)
{
    const bool gone =
        DeleteFileW(temp_path(config).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    const sys_error e = gone ? sys_error{} : last_error();
    disarm_cleanup();
    return e;
}

// The event handler's own way, from the run's thread.
void remove_temp_at_once()
{
    if (InterlockedExchange(&cleanup_armed, 0) != 0)
        DeleteFileW(cleanup_path.c_str());
}

void take_broken_pipe_as_error() {}

// The console's events come on a thread of their own, which removes
// config.$$$ itself: nothing waits to be looked for.
void end_run_if_signalled() {}
