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

constexpr const char TEMP_NAME[] = "config.$$$";
// A name that changes under the run this often is being switched on
// purpose; the run gives up rather than chase it.
constexpr int MAX_ATTEMPTS = 100;

// The read-only attribute makes a file read-only for everyone, and a
// directory or a device is no configuration file.
sys_error check_attributes(const std::string &name)
{
    const DWORD attrs = GetFileAttributesA(name.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return last_error();
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return NOT_REGULAR;
    return attrs & FILE_ATTRIBUTE_READONLY ? READ_ONLY : sys_error{};
}

// The tool's handle on the file keeps nobody else from reading it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path of the open file itself, links and aliases resolved, without
// the "\\?\" that marks a long path when a drive letter follows it.
sys_error final_path(HANDLE h, std::string &path)
{
    char buf[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
    if (n == 0)
        return last_error();
    if (n >= sizeof buf)
        return {ERROR_FILENAME_EXCED_RANGE};
    path.assign(buf, n);
    if (path.size() > 6 && path.compare(0, 4, "\\\\?\\") == 0 && path[5] == ':')
        path.erase(0, 4);
    return {};
}

// The file a name leads to.  The directory is resolved through a handle
// of its own, which keeps no run from renaming in it; only a file that is
// itself a link must be opened to be resolved, and then for no access.
sys_error resolve(const std::string &name, std::string &target)
{
    const bool is_link = (GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const std::size_t sep = name.find_last_of("/\\");
    const std::string dir = is_link ? name : name.substr(0, sep + 1);
    const DWORD flags = is_link ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_BACKUP_SEMANTICS;
    unique_file f = owned(CreateFileA(dir.empty() ? "." : dir.c_str(), FILE_READ_ATTRIBUTES,
                                      SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!f)
        return last_error();
    if (sys_error e = final_path(handle_of(f), target))
        return e;
    if (!is_link)
        target += (target.back() == '\\' ? "" : "\\") + name.substr(sep + 1);
    return {};
}

// The file systems fold case, and so do the names compared here.
std::string folded(std::string_view name)
{
    std::string out;
    for (char c : name)
        out += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Every run that could write a directory's config.$$$ waits on a mutex
// named after that directory, taken before the file is opened: Windows
// cannot rename over a file that any process has open, so a run that
// waits must not hold it open, and a lock on a range of the file would
// end with its handle.
sys_error take_lock(const std::string &dir, run_lock &lock)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (char c : folded(dir))
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char mutex_name[64];
    std::snprintf(mutex_name, sizeof mutex_name, "Local\\cfgset-%016llx",
                  static_cast<unsigned long long>(hash));
    HANDLE m = CreateMutexA(nullptr, FALSE, mutex_name);
    if (m == nullptr)
        return last_error();
    // Abandoned: a run that held it has died; the file is still whole.
    const DWORD got = WaitForSingleObject(m, INFINITE);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        const sys_error e = last_error();
        CloseHandle(m);
        return e;
    }
    lock = run_lock(reinterpret_cast<native_handle>(m));
    return {};
}

// Resolved once; the file opened under the lock must be the one that
// name led to.  Else a link was switched meanwhile, or one that the name
// hid led elsewhere, and the run starts over from the name of the file
// the handle found.
sys_error open_once(const std::string &name, config_file &config, std::string &again)
{
    if (sys_error e = check_attributes(name))
        return e;
    std::string target;
    if (sys_error e = resolve(name, target))
        return e;
    const std::size_t sep = target.find_last_of('\\');
    const std::string dir = target.substr(0, sep + 1);
    const std::string base = target.substr(sep + 1);
    if (folded(base) == TEMP_NAME)
        return NAMES_TEMP;
    run_lock lock;
    if (sys_error e = take_lock(dir, lock))
        return e;
    if (sys_error e = check_attributes(target))
        return e;
    unique_file f = owned(CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f)
        return last_error();
    if (GetFileType(handle_of(f)) != FILE_TYPE_DISK)
        return NOT_REGULAR;
    std::string now;
    if (sys_error e = final_path(handle_of(f), now))
        return e;
    if (folded(now) != folded(target))
        again = now;
    config.file = std::move(f);
    config.lock = std::move(lock);
    config.dir_path = dir;
    config.base = base;
    return {};
}

std::string temp_path(const config_file &config)
{
    return config.dir_path + TEMP_NAME;
}

volatile LONG cleanup_armed = 0;
std::string cleanup_path;

// Runs on a thread of its own while the run goes on; whichever of the two
// disarms first decides, and the rename and the removal cannot both win.
BOOL WINAPI remove_temp_on_event(DWORD)
{
    if (InterlockedExchange(&cleanup_armed, 0) != 0)
        DeleteFileA(cleanup_path.c_str());
    return FALSE; // the default handler then ends the process
}

} // namespace

std::string error_text(sys_error err)
{
    if (err.code < 0)
        return tool_error_text(err);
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

// Windows takes the names as the tool builds them.
std::string native_name(std::string_view built)
{
    return std::string(built);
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

bool config_unavailable(sys_error err)
{
    switch (err.code) {
    case NOT_REGULAR.code:
    case READ_ONLY.code:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_RESOLVE_FILENAME:
        return true;
    default:
        return false;
    }
}

bool temp_not_creatable(sys_error err)
{
    return err.code == ERROR_ACCESS_DENIED || err.code == ERROR_WRITE_PROTECT;
}

sys_error open_config(const std::string &name, config_file &config)
{
    std::string next = name;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        std::string again;
        config_file opened;
        if (sys_error e = open_once(next, opened, again))
            return e;
        if (again.empty()) {
            config = std::move(opened);
            return {};
        }
        next = std::move(again);
    }
    return CHANGED_NAME;
}

sys_error create_temp(const config_file &config, unique_file &temp)
{
    // DeleteFile removes a link itself, never what it points to; CREATE_NEW
    // then fails on any name that is still there, so a link planted in
    // between is never written through.  FILE_SHARE_DELETE lets the
    // clean-up of a console event remove the file while it is open.
    const std::string path = temp_path(config);
    if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return last_error();
    temp = owned(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                             FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    return temp ? sys_error{} : last_error();
}

void arm_temp_cleanup(const config_file &config)
{
    static bool installed = false;
    if (!installed)
        installed = SetConsoleCtrlHandler(remove_temp_on_event, TRUE) != 0;
    cleanup_path = temp_path(config);
    InterlockedExchange(&cleanup_armed, 1);
}

void disarm_temp_cleanup()
{
    InterlockedExchange(&cleanup_armed, 0);
}

// Kept: the file attributes (hidden, system, archive, ...) and the
// discretionary ACL, protected from the directory's inheritable entries
// when the old one was.  Not kept, as by any replacement through a rename:
// the file ID, hard links, the times, and alternate data streams.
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

sys_error stamp_of(const unique_file &file, file_stamp &stamp)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(file), &info))
        return last_error();
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return {};
}

sys_error read_some(const unique_file &file, char *buf, std::size_t size, std::size_t &n)
{
    DWORD got = 0;
    if (!ReadFile(handle_of(file), buf, static_cast<DWORD>(size), &got, nullptr))
        return last_error();
    n = got;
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

sys_error sync_file(const unique_file &file)
{
    return FlushFileBuffers(handle_of(file)) ? sys_error{} : last_error();
}

sys_error close_file(unique_file &file)
{
    return CloseHandle(reinterpret_cast<HANDLE>(file.release())) ? sys_error{} : last_error();
}

sys_error replace_with_temp(const config_file &config)
{
    // WRITE_THROUGH: the call returns once the rename is on the disk.
    const std::string target = config.dir_path + config.base;
    if (!MoveFileExA(temp_path(config).c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    disarm_temp_cleanup();
    return {};
}

// Windows has no sync of a directory; MOVEFILE_WRITE_THROUGH has made the
// rename durable already.
sys_error sync_directory(const config_file &)
{
    return {};
}

sys_error remove_temp(const config_file &config)
{
    if (DeleteFileA(temp_path(config).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return {};
    return last_error();
}
