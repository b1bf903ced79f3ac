// config.dat's read lease on Linux (config_place.h, signals.h): taken on
// the file's own descriptor at the open, kept to the check after the
// rename, let go with it.
#include "config_open.h"

#include "fd.h"
#include "signals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace
{

// A writer that has the file open at this moment stands in the way of a
// lease; one that opens, writes and closes is waited for a little (naps
// of 1 ms, doubling, some 0.13 s in all: a loaded machine may keep such a
// writer from closing for a few of its time slices).
constexpr int LEASE_TRIES = 8;

} // namespace

// From the open to the rename, another program's open for writing breaks
// the lease, and the run hears of it.  Only the owner (or CAP_LEASE) may
// take one, and only while no one has the file open for writing; without
// one, the stamp and the content are all that tell.
bool config_place::held_lease::take(const unique_file &file)
{
    watch_lease(fd_of(file));
    for (int attempt = 0; attempt < LEASE_TRIES; ++attempt) {
        if (::fcntl(fd_of(file), F_SETLEASE, F_RDLCK) == 0) {
            held = true;
            return attempt > 0;
        }
        if (errno != EAGAIN)
            break;
        ::usleep(1000u << attempt);
    }
    forget_lease();
    return true;
}

// The lease goes with the file's last descriptor; while config.file still
// has it open, the lease is let go first, as its break would be.
void config_place::held_lease::release()
{
    if (!std::exchange(held, false))
        return;
    if (fd)
        fd = unique_file();
    else
        let_lease_go_now();
    end_lease();
}

// Only read from, so closing it can lose nothing.
void let_go_of_file(config_file &config)
{
    if (config.place.lease.held)
        config.place.lease.fd = std::move(config.file);
    config.file = unique_file();
}
