// The read lease's signal on Linux (signals.h): SIGIO, handled apart
// from the fatal signals, since a lease broken is no reason to end a run.
#include "signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace
{

volatile std::sig_atomic_t lease_fd = -1;
volatile std::sig_atomic_t broken = 0;
struct sigaction io_before {
};

extern "C" void let_lease_go(int)
{
    const int saved = errno;
    if (lease_fd >= 0)
        (void)::fcntl(lease_fd, F_SETLEASE, F_UNLCK);
    broken = 1;
    errno = saved;
}

} // namespace

bool lease_watched()
{
    return lease_fd >= 0;
}

void watch_lease(int fd)
{
    struct sigaction act {
    };
    act.sa_handler = let_lease_go;
    sigemptyset(&act.sa_mask);
    broken = 0;
    if (lease_fd < 0)
        (void)::sigaction(SIGIO, &act, &io_before);
    lease_fd = fd;
}

bool lease_broken()
{
    return broken != 0;
}

// Around the last look and the rename: an open for writing that comes
// meanwhile waits in the kernel until the rename is done, and is then let
// go and heard of, one open (one write lost) at a time.
void hold_lease_break(bool hold)
{
    if (lease_fd < 0)
        return;
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    (void)::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &io, nullptr);
}

// SIGIO's own handling again; the lease itself goes with its descriptor.
void end_lease()
{
    if (lease_fd < 0)
        return;
    lease_fd = -1;
    (void)::sigaction(SIGIO, &io_before, nullptr);
}
