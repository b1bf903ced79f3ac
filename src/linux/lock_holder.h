// lock_holder.h - what /proc shows of the processes that hold a flock, for
// the wait of lock.h.
//
// Calling sequence:
//   holder_look before = look_at_holders(fd);
//   ... a nap ...
//   holder_look now = look_at_holders(fd);   now.work != before.work: progress
//
// Error contract: nothing fails; what cannot be read is not seen, and
// seen stays false when no holder of fd's lock could be looked at.
#pragma once

#include <cstdint>

struct holder_look {
    // Mixed from every holder's PID and, for the runs of cfgset among
    // them, their CPU time and storage I/O: any change is progress.
    std::uint64_t work = 0;
    bool on_disk = false; // a run of cfgset among them waits for the disk
    bool seen = false;
};

// The holders of the flock on fd's file, from /proc/locks.
holder_look look_at_holders(int fd);
