// --backup on Windows: CreateHardLinkW beside the file, or where the
// volume has no hard links (FAT, exFAT), CopyFileW, told never to replace
// a file, then flushed.
#include "backup.h"

#include "handles.h"

#include <windows.h>

namespace
{

std::wstring backup_path(const config_file &config, const std::string &name)
{
    return wide(config.place.dir_path + name);
}

bool exists_error(DWORD e)
{
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS;
}

} // namespace

sys_error keep_backup(const config_file &config, const std::string &name)
{
    const std::wstring to = backup_path(config, name);
    if (CreateHardLinkW(to.c_str(), target_path(config).c_str(), nullptr)) {
        arm_backup_removal(to);
        return {};
    }
    if (exists_error(GetLastError()))
        return last_error();
    // Armed before the copy, which may take long: a removal of a name not
    // there yet does nothing.  It cannot be an older file: NAME was free.
    arm_backup_removal(to);
    if (!CopyFileW(target_path(config).c_str(), to.c_str(), TRUE)) {
        disarm_backup_removal();
        return last_error();
    }
    const unique_file copy = open_for(to, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (!copy || !FlushFileBuffers(handle_of(copy))) {
        const sys_error e = last_error();
        drop_backup(config, name);
        return e;
    }
    return {};
}

sys_error backup_free(const config_file &config, const std::string &name)
{
    if (GetFileAttributesW(backup_path(config, name).c_str()) != INVALID_FILE_ATTRIBUTES)
        return {ERROR_FILE_EXISTS};
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? sys_error{} : last_error();
}

void drop_backup(const config_file &config, const std::string &name)
{
    disarm_backup_removal();
    (void)DeleteFileW(backup_path(config, name).c_str());
}
