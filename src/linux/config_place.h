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
    // own_temp's status, asked once.
    mutable struct stat own_status = {};
    mutable bool own_status_known = false;
    // config.dat's read lease (signals.h), where one could be had, from the
    // open to the rename: on config.file itself, whose descriptor the run
    // hands to fd when it lets go of the file (let_go_of_file), so that the
    // lease lasts to the last check after the rename.
    struct held_lease {
        bool held = false;
        unique_file fd;
        held_lease() = default;
        held_lease(const held_lease &) = delete;
        held_lease &operator=(const held_lease &) = delete;
        ~held_lease() { release(); }
        bool take(const unique_file &file); // lease.cpp; true: a writer was waited for
        void release();
    };
    mutable held_lease lease;
    // What the open's fstat found (stamp_as_opened, copy_metadata), where
    // no writer was waited for since.
    struct stat opened = {};
    bool opened_known = false;
};
