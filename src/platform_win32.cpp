// The platform layer on Windows.  The names are used as the tool builds
// them, in UTF-8, and reach the system as UTF-16 in their long form:
// Windows takes "\" and "/" alike as separators.
#include "platform.h"

#include <windows.h>

#include <aclapi.h>

#include <cstdint>
#include <cwchar>
#include <vector>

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

constexpr const wchar_t TEMP_NAME[] = L"config.$$$";
// A name that changes under the run this often is being switched on
// purpose; the run gives up rather than chase it.
constexpr int MAX_ATTEMPTS = 100;
constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";

// The tool keeps names in UTF-8, so that every name reaches the file
// system whatever the code page; the calls here take UTF-16.
std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// Text for config.dat, in the ANSI code page as the narrow arguments have
// always given it; exact is false when the code page lacks a character,
// which would else be written as "?" or as a look-alike.
std::string ansi(std::wstring_view w, bool &exact)
{
    exact = true;
    if (w.empty())
        return {};
    const UINT cp = GetACP();
    BOOL defaulted = FALSE;
    // The UTF-8 code page has every character, and takes no such flags.
    const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL *used = cp == CP_UTF8 ? nullptr : &defaulted;
    const int len = static_cast<int>(w.size());
    const int n = WideCharToMultiByte(cp, flags, w.data(), len, nullptr, 0, nullptr, used);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, flags, w.data(), len, out.data(), n, nullptr, used);
    exact = n > 0 && !defaulted;
    return out;
}

// A name the calls take at any length: absolute, behind "\\?\".
std::wstring long_form(const std::string &name)
{
    std::wstring w = wide(name);
    if (w.compare(0, LONG_PREFIX.size(), LONG_PREFIX) == 0)
        return w;
    const DWORD size = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return w;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(w.c_str(), size, full.data(), nullptr));
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return std::wstring(LONG_PREFIX) + full;
}

// A directory or a device is no configuration file.  read_only: the
// attribute, which makes a file read-only for everyone.
sys_error check_attributes(const std::wstring &name, bool *read_only = nullptr)
{
    const DWORD attrs = GetFileAttributesW(name.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return last_error();
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return NOT_REGULAR;
    if (read_only)
        *read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
    return {};
}

// Whether the caller's own token may write the open file, by its DACL:
// asked without opening it for writing, which alone would count as a
// write for whoever watches it.  A DACL the caller may not read leaves
// the question to the rename.
bool dacl_denies_write(HANDLE file)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                            DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    HANDLE process = nullptr, token = nullptr;
    BOOL granted = TRUE;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process) &&
        DuplicateToken(process, SecurityImpersonation, &token)) {
        GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                   FILE_ALL_ACCESS};
        DWORD want = FILE_WRITE_DATA, got = 0;
        PRIVILEGE_SET privileges{};
        DWORD privileges_size = sizeof privileges;
        MapGenericMask(&want, &mapping);
        if (!AccessCheck(sd, token, want, &mapping, &privileges, &privileges_size, &got, &granted))
            granted = TRUE;
    }
    if (token)
        CloseHandle(token);
    if (process)
        CloseHandle(process);
    LocalFree(sd);
    return !granted;
}

// The tool's handle on the file keeps nobody else from reading it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

unique_file open_for(const std::wstring &name, DWORD access, DWORD flags)
{
    return owned(
        CreateFileW(name.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr));
}

// The volume of a name in the long form: "\\?\C:" or "\\?\UNC".
std::wstring volume_of(const std::wstring &name)
{
    const std::size_t end = name.find(L'\\', LONG_PREFIX.size());
    return name.substr(0, end);
}

// The path of the open file itself, links and aliases resolved, in the
// "\\?\" form, which no length limits.  Wine cannot give a path longer
// than MAX_PATH that way; the name of the file on its volume, which it can,
// then goes with the volume of the name it was opened by.
sys_error final_path(HANDLE h, const std::wstring &opened_as, std::wstring &path)
{
    std::wstring buf(32768, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED);
    if (n != 0 && n < buf.size()) {
        path.assign(buf, 0, n);
        return {};
    }
    if (n == 0 && GetLastError() != ERROR_MORE_DATA)
        return last_error();
    std::vector<char> info(sizeof(FILE_NAME_INFO) + 65536);
    if (!GetFileInformationByHandleEx(h, FileNameInfo, info.data(), static_cast<DWORD>(info.size())))
        return last_error();
    const auto *name = reinterpret_cast<const FILE_NAME_INFO *>(info.data());
    path = volume_of(opened_as) + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    return {};
}

// The file a name leads to.  The directory is resolved through a handle
// of its own, which keeps no run from renaming in it; only a file that is
// itself a link must be opened to be resolved, and then for no access.
sys_error resolve(const std::wstring &name, std::wstring &target)
{
    const bool is_link = (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const std::size_t sep = name.find_last_of(L'\\');
    const std::wstring dir = is_link ? name : name.substr(0, sep + 1);
    unique_file f = open_for(dir, FILE_READ_ATTRIBUTES,
                             is_link ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_BACKUP_SEMANTICS);
    if (!f)
        return last_error();
    if (sys_error e = final_path(handle_of(f), dir, target))
        return e;
    if (!is_link) {
        if (target.back() != L'\\')
            target += L'\\';
        target += name.substr(sep + 1);
    }
    return {};
}

// The file systems fold case, and so do the names compared here.
std::wstring folded(std::wstring_view name)
{
    std::wstring out(name);
    if (!out.empty())
        CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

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
sys_error open_once(const std::wstring &name, config_file &config, std::wstring &again)
{
    if (sys_error e = check_attributes(name))
        return e;
    std::wstring target;
    if (sys_error e = resolve(name, target))
        return e;
    const std::size_t sep = target.find_last_of(L'\\');
    const std::wstring dir = target.substr(0, sep + 1);
    const std::wstring base = target.substr(sep + 1);
    if (folded(base) == TEMP_NAME)
        return NAMES_TEMP;
    run_lock lock;
    if (sys_error e = take_lock(dir, lock))
        return e;
    bool read_only = false;
    if (sys_error e = check_attributes(target, &read_only))
        return e;
    unique_file f = open_for(target, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    if (!f)
        return last_error();
    if (GetFileType(handle_of(f)) != FILE_TYPE_DISK)
        return NOT_REGULAR;
    if (read_only)
        config.write_denied = READ_ONLY;
    else if (dacl_denies_write(handle_of(f)))
        config.write_denied = {ERROR_ACCESS_DENIED};
    std::wstring now;
    if (sys_error e = final_path(handle_of(f), target, now))
        return e;
    if (folded(now) != folded(target))
        again = now;
    config.file = std::move(f);
    config.lock = std::move(lock);
    config.dir_path = utf8(dir);
    config.base = utf8(base);
    return {};
}

std::wstring temp_path(const config_file &config)
{
    return wide(config.dir_path) + TEMP_NAME;
}

std::wstring target_path(const config_file &config)
{
    return wide(config.dir_path + config.base);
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

} // namespace

std::string error_text(sys_error err)
{
    if (err.code < 0)
        return tool_error_text(err);
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err.code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n != 0 ? utf8({text, n}) : "error " + std::to_string(err.code);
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

extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int glob, void *info);

// The C runtime's own split of the UTF-16 command line, so that batch
// callers see no change in how their arguments are taken apart.
sys_error command_line(int, char **, std::vector<argument> &args)
{
    int argc = 0;
    wchar_t **argv = nullptr;
    wchar_t **env = nullptr;
    int info = 0;
    if (__wgetmainargs(&argc, &argv, &env, 0, &info) != 0)
        return {ERROR_NOT_ENOUGH_MEMORY};
    for (int i = 0; i < argc; ++i) {
        argument a;
        a.name = utf8(argv[i]);
        a.text = ansi(argv[i], a.text_exact);
        args.push_back(std::move(a));
    }
    return {};
}

// A console shows UTF-16 whatever its code page; anything else gets UTF-8.
void write_message(std::string_view line)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD done = 0;
    if (GetConsoleMode(err, &mode)) {
        const std::wstring w = wide(line);
        WriteConsoleW(err, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    } else {
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
    }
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

unusable unusable_kind(sys_error err)
{
    switch (err.code) {
    case NOT_REGULAR.code:
    case ERROR_DIRECTORY:
        return unusable::not_regular;
    case READ_ONLY.code:
    case ERROR_WRITE_PROTECT:
        return unusable::read_only;
    case ERROR_ACCESS_DENIED:
        return unusable::not_permitted;
    default:
        return unusable::missing;
    }
}

bool temp_not_creatable(sys_error err)
{
    return err.code == ERROR_ACCESS_DENIED || err.code == ERROR_WRITE_PROTECT;
}

sys_error open_config(const std::string &name, config_file &config)
{
    std::wstring next = long_form(name);
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        std::wstring again;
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
    const std::wstring path = temp_path(config);
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return last_error();
    temp = owned(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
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

sys_error replace_with_temp(const config_file &config)
{
    // WRITE_THROUGH: the call returns once the rename is on the disk.
    if (!MoveFileExW(temp_path(config).c_str(), target_path(config).c_str(),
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

sys_error may_create_temp(const config_file &)
{
    return {};
}

sys_error remove_temp(const config_file &config)
{
    if (DeleteFileW(temp_path(config).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return {};
    return last_error();
}
