// config.$$$ from its creation to its rename or removal: the order of the
// platform's primitives (temp_file.h), once.
#include "replace.h"

#include "temp_file.h"

// The lock makes whatever bears the name this run's.  Held before the
// file exists, and armed by create_exclusive the moment it does: a signal
// between the create and the arming would leave it behind.
sys_error replacement::begin()
{
    hold_cleanup(target_);
    if (sys_error e = create_exclusive(target_, file_)) {
        disarm_cleanup();
        return e;
    }
    state_ = state::created;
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

// The signal clean-up is disarmed in the rename's own step: on POSIX the
// signals from outside are held back across it, and none can come
// between the two.
sys_error replacement::commit()
{
    if (file_)
        if (sys_error e = sync())
            return e;
    if (sys_error e = rename_over(target_))
        return e;
    disarm_cleanup();
    state_ = state::renamed;
    return check_published(target_);
}

sys_error replacement::make_durable()
{
    return sync_directory(target_);
}

// Disarmed after the removal: a signal in between finds nothing left.
sys_error replacement::rollback()
{
    if (state_ != state::created)
        return {};
    file_ = unique_file();
    state_ = state::removed;
    const sys_error e = unlink_temp(target_);
    disarm_cleanup();
    return e;
}

// Nothing of this run's to remove: a stale config.$$$ of a killed run goes,
// where the platform's rules let it (unlink_temp).
void replacement::remove_leftover()
{
    if (state_ == state::none)
        (void)unlink_temp(target_);
}
