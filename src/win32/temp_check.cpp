// The dry run's look at config.$$$ on Windows (temp_file.h): what the
// real run's create_exclusive would meet, asked without making the file.
#include "temp_file.h"

#include "handles.h"
#include "lock.h"

#include <windows.h>

namespace
{

// CREATE_NEW needs the directory's leave to add a file, which an open of
// the directory for that access is given or refused by as the create
// would be, for this caller's token.  Nothing is written through it, and
// nobody watching the directory sees a change.  Wine opens a directory
// for any access whatever its mode; the lock's config.lck, refused, tells
// there.
sys_error may_add_file(const std::wstring &dir)
{
    if (sys_error e = new_file_refused())
        return e;
    if (!open_for(dir, FILE_ADD_FILE, FILE_FLAG_BACKUP_SEMANTICS))
        return last_error();
    return {};
}

} // namespace

// The real run first removes whatever has the name: DeleteFileW refuses
// a directory and a file with the read-only attribute, and an open for
// deletion meets what its DACL, or the directory's, refuses.
sys_error may_create_temp(const config_file &config)
{
    const std::wstring dir = wide(config.place.dir_path);
    const std::wstring temp = dir + TEMP_WIDE.data();
    const DWORD attrs = GetFileAttributesW(temp.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return may_add_file(dir);
    if ((attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return {ERROR_ACCESS_DENIED};
    if (!open_for(temp, DELETE, FILE_FLAG_OPEN_REPARSE_POINT))
        return last_error();
    return may_add_file(dir);
}
