// The configuration file found and opened on Windows: the name in its
// long form, resolved by GetFinalPathNameByHandleW, locked (lock.h), and
// opened under the lock, which must find the file the name led to.
#include "config_open.h"

#include "handles.h"
#include "lock.h"
#include "names.h"

#include <windows.h>

#include <aclapi.h>

namespace
{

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

// The path of the open file itself, links and aliases resolved, in the
// "\\?\" form, which no length limits; taken only when it leads back to
// the file by identity.  Wine gives no path longer than MAX_PATH that way,
// and the name on its volume it gives instead is relative to a drive of
// its own choosing, not to the volume the file was reached through.  The
// name the file was opened by, in the long form already, then stands.
std::wstring final_path(HANDLE h, const std::wstring &opened_as)
{
    std::wstring buf(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0 || n >= buf.size())
        return opened_as;
    buf.resize(n);
    return leads_to(buf, h) ? buf : opened_as;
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
    target = final_path(handle_of(f), dir);
    if (!is_link) {
        if (target.back() != L'\\')
            target += L'\\';
        target += name.substr(sep + 1);
    }
    return {};
}

// Resolved once; the file opened under the lock must be the one that
// name led to.  Else a link was switched meanwhile, or one that the name
// hid led elsewhere, and the run starts over from the name of the file
// the handle found.
sys_error open_once(const std::wstring &name, bool shared, config_file &config, std::wstring &again)
{
    if (sys_error e = check_attributes(name))
        return e;
    std::wstring target;
    if (sys_error e = resolve(name, target))
        return e;
    const std::size_t sep = target.find_last_of(L'\\');
    const std::wstring dir = target.substr(0, sep + 1);
    const std::wstring base = target.substr(sep + 1);
    if (folded(base) == TEMP_WIDE.data())
        return NAMES_TEMP;
    run_lock lock;
    if (sys_error e = take_lock(dir, shared, lock))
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
    const std::wstring now = final_path(handle_of(f), target);
    if (folded(now) != folded(target))
        again = now;
    config.file = std::move(f);
    config.lock = std::move(lock);
    config.place.dir_path = utf8(dir);
    config.base = utf8(base);
    return {};
}

} // namespace

sys_error open_config(const std::string &name, file_use use, config_file &config)
{
    std::wstring next = long_form(name);
    return until_settled([&]() -> sys_error {
        std::wstring again;
        config_file opened;
        if (sys_error e = open_once(next, use == file_use::reading, opened, again))
            return e;
        if (again.empty()) {
            config = std::move(opened);
            return {};
        }
        next = std::move(again);
        return OPEN_AGAIN;
    });
}

sys_error stamp_as_opened(const config_file &config, file_stamp &stamp)
{
    return stamp_of(config.file, stamp);
}

// Only read from, so closing it can lose nothing.
void let_go_of_file(config_file &config)
{
    config.file = unique_file();
}

// The file the name leads to now, by its volume and file index.
sys_error check_still_named(const config_file &config, file_stamp &now)
{
    if (sys_error e = stamp_of(config.file, now))
        return e;
    unique_file named = open_for(target_path(config), FILE_READ_ATTRIBUTES, FILE_ATTRIBUTE_NORMAL);
    if (!named)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? CHANGED_FILE : last_error();
    file_identity a, b;
    if (sys_error e = identity_of(handle_of(named), a))
        return e;
    if (sys_error e = identity_of(handle_of(config.file), b))
        return e;
    return a == b ? sys_error{} : CHANGED_FILE;
}

// Without the long form's prefix and the separator at the end.
std::string directory_name(const config_file &config)
{
    std::string name = config.place.dir_path;
    if (name.rfind("\\\\?\\UNC\\", 0) == 0)
        name = "\\\\" + name.substr(8);
    else if (name.rfind("\\\\?\\", 0) == 0)
        name.erase(0, 4);
    if (name.size() > 1 && name.back() == '\\' && name[name.size() - 2] != ':')
        name.pop_back();
    return name;
}
