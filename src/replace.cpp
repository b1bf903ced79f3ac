// The replacement of config.dat through config.$$$.
#include "replace.h"

// The lock makes whatever bears the name this run's.
sys_error replacement::begin()
{
    if (sys_error e = create_temp(target_, file_))
        return e;
    pending_ = true;
    return {};
}

// The data reaches the disk before the rename does, so that a crash can
// never leave a name on a file whose content was not written.
sys_error replacement::sync()
{
    if (sys_error e = sync_file(file_))
        return e;
    return close_file(file_);
}

sys_error replacement::commit()
{
    if (file_)
        if (sys_error e = sync())
            return e;
    if (sys_error e = replace_with_temp(target_))
        return e;
    pending_ = false;
    return check_published(target_);
}

sys_error replacement::rollback()
{
    if (!pending_)
        return {};
    file_ = unique_file();
    pending_ = false;
    return remove_temp(target_);
}
