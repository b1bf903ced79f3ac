// edit_state.h - the state of one editing run, shared by edit.cpp (the
// outcomes, the replacement, what is said) and edit_copy.cpp (the copy).
//
// Calling sequence (edit.cpp):
//   edit_state run(req, report);  open_config(..., run.config);  stamp_as_opened(..., run.before);
//   copy_status s = copy_file(run);      config.$$$ only once the copy differs
//   check_unchanged(run.config, run.before, run.result)   before the rename
//
// Error contract: copy_file gives the copy's outcome; the cause of a
// failure is in run.result: err and the file it names, or skip when the
// run may not write (write_denied, or config.$$$ not creatable).
#pragma once

#include "config_open.h"
#include "edit_request.h"
#include "outcome.h"
#include "replace.h"
#include "report.h"
#include "sys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the copy of one run read and did, and what stopped it.
struct copy_result {
    sys_error err;
    const std::string *err_name = nullptr; // the file that failed
    std::optional<reason> skip;            // config.dat may not be replaced: why
    std::string skip_why;
    const std::string *skip_name = nullptr; // the file that says so
    std::uint64_t bytes_read = 0;
    std::uint64_t written = 0, written_back = 0; // to config.$$$; started to the disk
    bool read_to_end = false;                    // not stopped by a Ctrl-Z or a listed value
    // The file's times may not show a change: what was read is hashed, to
    // be read again before the rename.
    bool hashing = false;
    std::uint64_t hash = 0;
    copy_counts counts;
};

struct edit_state {
    edit_state(const edit_request &r, run_report &rep)
        : req(r), report(rep), pairs(r.pairs), listed(r.pairs.size(), false)
    {
    }
    const edit_request &req;
    run_report &report; // settled here, said once the run is over
    config_file config;
    file_stamp before;
    bool coarse_times = false; // the stamp alone may miss a change
    replacement temp{config};
    std::vector<copy_pair> pairs; // as the copy takes them
    std::vector<bool> listed;     // the value is listed already: the pair is dropped
    copy_result result;
};

// The porcelain reason for a file config_unavailable says yes to.
reason reason_of(unusable u);

copy_status copy_file(edit_state &run);

// Another program may have changed config.dat during the copy, which would
// then undo what it did, or put its own file in its place, which the
// rename would throw away.  Every byte must have been read; the stamp
// must be that of the open (size, times, links); where the file's times
// are too coarse to tell, its content must read the same again; and the
// name must still lead to it.  Right before the rename: what changes
// after this is lost.
sys_error check_unchanged(const config_file &config, const file_stamp &before,
                          const copy_result &result);
