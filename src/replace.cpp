// The replacement of config.dat through config.$$$.
#include "replace.h"

void replacement::rollback()
{
    if (!pending)
        return;
    file = unique_file();
    remove_file(temp_path);
    pending = false;
}

bool begin_replacement(replacement &copy, const std::string &target, const std::string &temp_path)
{
    // The names are taken first: once the file exists, nothing may stand
    // between it and the rollback that removes it.
    copy.temp_path = temp_path;
    copy.target_path = target;
    copy.pending = create_temp(copy.temp_path, copy.file);
    return copy.pending;
}

// The data reaches the disk before the rename does, so that a crash can
// never leave a name on a file whose content was not written.
sys_error commit_replacement(replacement &copy)
{
    if (sys_error e = sync_file(copy.file))
        return e;
    if (sys_error e = close_file(copy.file))
        return e;
    if (sys_error e = replace_file(copy.temp_path, copy.target_path))
        return e;
    copy.pending = false;
    return {};
}
