// replace.h - config.dat replaced whole, or not at all: config.$$$'s whole
// life, its states and their order, written once for every platform.
//
// Calling sequence:
//   replacement copy(config);
//   if (sys_error e = copy.begin()) ...      nothing to undo
//   write the new content through copy.file()
//   if (sys_error e = copy.sync()) ...       on the disk, not yet in place
//   if (sys_error e = copy.commit()) ...     config.dat as it was (but NOT_OUR_COPY)
//   if (sys_error e = copy.make_durable()) ...  in place; its durability in doubt
//   // leaving the scope without a commit removes config.$$$
//   copy.remove_leftover()                   a run that made none: another's stale one
//
// The states of config.$$$, and what the signal clean-up does in each:
//
//   none
//    | begin: hold_cleanup            a fatal signal is held back (POSIX), or
//    v                                removes the file once made (Windows)
//   armed ---- create_exclusive fails: disarm_cleanup ----------------> none
//    | create_exclusive               from the instant the file is made, a
//    v                                fatal signal removes config.$$$
//   created -- rollback, or the destructor: unlink_temp, disarm_cleanup --> removed
//    | commit: sync, rename_over, disarm_cleanup (no signal between the two)
//    v
//   renamed                           config.dat now; check_published, then
//                                     make_durable (sync_directory)
//
// temp_file.h declares the primitives each platform gives (the signal hook,
// create-exclusive, rename-over, unlink, sync); only this file calls them,
// and only in this order: armed before the file exists, disarmed only once
// it is gone or is config.dat, so that a signal at any point finds either
// nothing to remove or this run's own copy.
//
// Error contract: begin gives the cause when config.$$$ cannot be made.
// sync puts it on the disk and closes it, so that whatever must be checked
// last comes after the long wait; commit then renames it over config.dat
// (syncing first, if sync was not called), and gives the first failure;
// until the rename has happened config.dat keeps its old content.  After
// it, NOT_OUR_COPY says the name took another writer's copy, not this one.
// rollback removes config.$$$ and gives the failure when it cannot, so
// that the caller can say it was left; the destructor rolls back and can
// say nothing.  After a commit, rollback does nothing.
#pragma once

#include "config_open.h"
#include "sys.h"

class replacement
{
public:
    explicit replacement(const config_file &target) : target_(target) {}
    replacement(const replacement &) = delete;
    replacement &operator=(const replacement &) = delete;
    ~replacement() { (void)rollback(); }

    sys_error begin();
    const unique_file &file() const { return file_; }
    sys_error sync();
    sys_error commit();
    sys_error make_durable();
    sys_error rollback();
    void remove_leftover();

private:
    enum class state { none, created, renamed, removed };
    const config_file &target_;
    unique_file file_;
    state state_ = state::none;
};
