// replace.h - config.dat replaced whole, or not at all.
//
// Calling sequence:
//   replacement copy(config);
//   if (sys_error e = copy.begin()) ...      nothing to undo
//   write the new content through copy.file()
//   if (sys_error e = copy.sync()) ...       on the disk, not yet in place
//   if (sys_error e = copy.commit()) ...     config.dat as it was
//   // leaving the scope without a commit removes config.$$$
//
// Error contract: begin creates config.$$$ beside the file and gives the
// cause when it cannot; from then on a fatal signal removes it too.
// sync puts it on the disk and closes it, so that whatever must be checked
// last comes after the long wait; commit then renames it over config.dat
// (syncing first, if sync was not called), and gives the first failure;
// until the rename has happened config.dat keeps its old content.  After
// it, NOT_OUR_COPY says the name took another writer's copy, not this one.
// rollback removes config.$$$ and gives the failure when it cannot, so
// that the caller can say it was left; the destructor rolls back and can
// say nothing.  After a commit, rollback does nothing.  The signal
// clean-up is temp_file.h's: begin and commit reach it only through
// create_temp and replace_with_temp.
#pragma once

#include "config_open.h"
#include "sys.h"
#include "temp_file.h"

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
    sys_error rollback();

private:
    const config_file &target_;
    unique_file file_;
    bool pending_ = false; // config.$$$ exists and is this run's
};
