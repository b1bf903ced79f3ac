// The platform layer on Windows.  The names are used as the tool builds
// them: Windows takes "\" and "/" alike as separators.
#include "platform.h"

#include <windows.h>

#include <aclapi.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace
{

sys_error last_error()
{
    return {static_cast<int>(GetLastError())};
}

HANDLE handle_of(const unique_file &f)
{
    return reinterpret_cast<HANDLE>(f.get());
}

unique_file owned(HANDLE h)
{
    return unique_file(h == INVALID_HANDLE_VALUE ? NO_HANDLE : reinterpret_cast<native_handle>(h));
}

// The read-only attribute makes a file read-only for everyone, and a
// directory or a device is no configuration file.
bool usable_attributes(DWORD attrs)
{
    return attrs != INVALID_FILE_ATTRIBUTES &&
           (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ==
               0;
}

// The tool's handle on the file keeps nobody else from reading it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path of the open file itself, links and aliases resolved, without
// the "\\?\" that marks a long path when a drive letter follows it.
bool final_path(HANDLE h, std::string &path)
{
    char buf[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= sizeof buf)
        return false;
    path.assign(buf, n);
    if (path.size() > 6 && path.compare(0, 4, "\\\\?\\") == 0 && path[5] == ':')
        path.erase(0, 4);
    return true;
}

// Runs are serialised by a mutex named after the file's full path, taken
// before the file is opened: Windows cannot rename over a file that any
// process has open, so a run that waits must not hold it open, and a lock
// on a range of the file would end with its handle.  Case is folded, as
// the file systems fold it; two names of one file through a link are two
// locks.
run_lock take_lock(const std::string &name, sys_error &err)
{
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        err = last_error();
        return run_lock();
    }
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (DWORD i = 0; i < n; ++i) {
        const char c = full[i] == '/' ? '\\' : full[i];
        hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) *
               1099511628211ull;
    }
    char mutex_name[64];
    std::snprintf(mutex_name, sizeof mutex_name, "Local\\cfgset-%016llx",
                  static_cast<unsigned long long>(hash));
    HANDLE m = CreateMutexA(nullptr, FALSE, mutex_name);
    if (m == nullptr) {
        err = last_error();
        return run_lock();
    }
    // Abandoned: a run that held it has died; the file is still whole.
    const DWORD got = WaitForSingleObject(m, INFINITE);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        err = last_error();
        CloseHandle(m);
        return run_lock();
    }
    return run_lock(reinterpret_cast<native_handle>(m));
}

} // namespace

std::string error_text(sys_error err)
{
    char *text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err.code), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string out = n != 0 ? std::string(text, n) : "error " + std::to_string(err.code);
    LocalFree(text);
    // The system's messages end in a full stop and a line end; the tool's
    // own shape has neither.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

void close_native(native_handle h)
{
    CloseHandle(reinterpret_cast<HANDLE>(h));
}

void release_lock_native(native_handle h)
{
    ReleaseMutex(reinterpret_cast<HANDLE>(h));
    CloseHandle(reinterpret_cast<HANDLE>(h));
}

open_status open_config(const std::string &name, config_file &config, sys_error &err)
{
    run_lock lock = take_lock(name, err);
    if (!lock)
        return open_status::failed;
    if (!usable_attributes(GetFileAttributesA(name.c_str())))
        return open_status::unavailable;
    unique_file f = owned(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f || GetFileType(handle_of(f)) != FILE_TYPE_DISK)
        return open_status::unavailable;
    std::string target;
    if (!final_path(handle_of(f), target)) {
        err = last_error();
        return open_status::failed;
    }
    config.file = std::move(f);
    config.lock = std::move(lock);
    config.target = std::move(target);
    return open_status::opened;
}

bool create_temp(const std::string &path, unique_file &file)
{
    // DeleteFile removes a link itself, never what it points to; CREATE_NEW
    // then fails on any name that is still there, so a link planted in
    // between is never written through.
    if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    file = owned(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

// Kept: the file attributes (hidden, system, archive, ...) and the
// discretionary ACL.  Not kept, as by any replacement through a rename: the
// file ID, hard links, the times, and alternate data streams.
sys_error copy_metadata(const unique_file &from, const unique_file &to)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(from), &info))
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
    const DWORD set = SetSecurityInfo(handle_of(to), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    return set == ERROR_SUCCESS || set == ERROR_ACCESS_DENIED ? sys_error{}
                                                              : sys_error{static_cast<int>(set)};
}

long read_some(const unique_file &file, char *buf, std::size_t size, sys_error &err)
{
    DWORD n = 0;
    if (!ReadFile(handle_of(file), buf, static_cast<DWORD>(size), &n, nullptr)) {
        err = last_error();
        return -1;
    }
    return static_cast<long>(n);
}

bool write_all(const unique_file &file, std::string_view bytes, sys_error &err)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(handle_of(file), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                       nullptr)) {
            err = last_error();
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

sys_error sync_file(const unique_file &file)
{
    return FlushFileBuffers(handle_of(file)) ? sys_error{} : last_error();
}

sys_error close_file(unique_file &file)
{
    return CloseHandle(reinterpret_cast<HANDLE>(file.release())) ? sys_error{} : last_error();
}

sys_error replace_file(const std::string &from, const std::string &to)
{
    // WRITE_THROUGH: the call returns once the rename is on the disk.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? sys_error{}
               : last_error();
}

// Windows has no sync of a directory; MOVEFILE_WRITE_THROUGH has made the
// rename durable already.
sys_error sync_directory(const std::string &)
{
    return {};
}

void remove_file(const std::string &path)
{
    DeleteFileA(path.c_str());
}
