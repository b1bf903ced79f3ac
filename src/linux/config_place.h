// config_place.h - where config.dat is, as the Linux platform files hold it:
// the part of config_file (config_open.h) that only they use.
#pragma once

#include "sys.h"

#include <sys/stat.h>

struct config_place {
    unique_file directory; // the directory that holds the file, and its flock
    // Where the directory took no lock: config.$$$ then has a lock of its
    // own, held from its creation until after the rename.
    bool temp_apart = false;
    // The directory is held by its name alone (O_PATH): one the caller may
    // search and write but not read.
    bool directory_by_name = false;
    // Where the file system is not this machine's own (local_file_system,
    // fd.h): another mount or another client may write it unlocked.
    bool lock_reaches_all = true;
    // This run's config.$$$, from its creation until it is renamed or
    // removed: what the name must lead to, and where the directory took
    // no lock, the holder of the copy's own lock.
    mutable run_lock own_temp;
    mutable struct stat own_status {
    }; // own_temp's, asked once
    mutable bool own_status_known = false;
    // A descriptor of config.dat that holds a read lease on it (signals.h),
    // where one could be had, from the open to the rename.
    struct held_lease {
        unique_file fd;
        held_lease() = default;
        held_lease(const held_lease &) = delete;
        held_lease &operator=(const held_lease &) = delete;
        ~held_lease() { release(); }
        void release();
    };
    mutable held_lease lease;
};
