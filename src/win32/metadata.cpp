// What the copy keeps of the original on Windows.
#include "metadata.h"

#include "handles.h"

#include <windows.h>

#include <aclapi.h>

// Kept: the file attributes (hidden, system, archive, ...) and the
// discretionary ACL, protected from the directory's inheritable entries
// when the old one was.  Not kept, as by any replacement through a rename:
// the file ID, hard links, the times, and alternate data streams.
sys_error copy_metadata(const config_file &config, const unique_file &to, bool &in_original)
{
    const unique_file &from = config.file;
    BY_HANDLE_FILE_INFORMATION info{};
    in_original = !GetFileInformationByHandle(handle_of(from), &info);
    if (in_original)
        return last_error();
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle_of(to), FileBasicInfo, &basic, sizeof basic))
        return last_error();
    // An ACL the caller may not read, or may not set, cannot be copied; the
    // copy then has the directory's default, as any new file there has.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(handle_of(from), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return {};
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED))
        what |= PROTECTED_DACL_SECURITY_INFORMATION;
    const DWORD set =
        SetSecurityInfo(handle_of(to), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    return set == ERROR_SUCCESS || set == ERROR_ACCESS_DENIED ? sys_error{}
                                                              : sys_error{static_cast<int>(set)};
}
