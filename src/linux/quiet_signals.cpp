// The signals on Linux that do not end a run (signals.h): the read
// lease's SIGIO, since a lease broken is no reason to end a run, and the
// SIGPIPE and SIGXFSZ of a write that fails instead.
#include "signals.h"

#include "temp_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <utility>

namespace
{

volatile std::sig_atomic_t lease_fd = -1;
volatile std::sig_atomic_t broken = 0;
volatile std::sig_atomic_t io_handled = 0; // SIGIO's action is let_lease_go
struct sigaction io_before {
};

// Once the lease is gone, SIGIO is the caller's again: the handler puts
// back its action and raises it, which is then delivered as it would have
// been, so that the end of a lease costs no call.
extern "C" void let_lease_go(int sig)
{
    const int saved = errno;
    if (lease_fd >= 0) {
        (void)::fcntl(lease_fd, F_SETLEASE, F_UNLCK);
        broken = 1;
    } else {
        io_handled = 0;
        (void)::sigaction(SIGIO, &io_before, nullptr);
        (void)::raise(sig);
    }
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
    if (!io_handled)
        (void)::sigaction(SIGIO, &act, &io_before); // the lease's break, heard of at once
    io_handled = 1;
    lease_fd = fd;
}

bool lease_broken()
{
    return broken != 0;
}

// From the last look to the disarming: an open for writing that comes
// meanwhile waits in the kernel until the rename is done, and is then let
// go and heard of, one open (one write lost) at a time.
void hold_lease_break()
{
    if (lease_fd < 0)
        return;
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    (void)::sigprocmask(SIG_BLOCK, &io, nullptr); // the lease's break, heard of after the rename
}

void let_lease_go_now()
{
    if (lease_fd >= 0)
        (void)::fcntl(lease_fd, F_SETLEASE, F_UNLCK); // its file stays open a moment more
}

// The lease itself goes with its descriptor.
void end_lease()
{
    lease_fd = -1;
}

// Never had: SIGIO's own action now, as the signals held back and looked
// for (signals.cpp) must see it.
void forget_lease()
{
    lease_fd = -1;
    if (io_handled)
        (void)::sigaction(SIGIO, &io_before, nullptr);
    io_handled = 0;
}

// A reader gone from stdout (a closed pipe) makes the write fail with
// EPIPE, which the run reports with status 1, instead of ending the
// process by SIGPIPE: the caller then hears whether config.dat was
// updated.  Ignored at the first write to stdout or stderr, so that a
// run that writes nothing makes no call for it.
void ignore_broken_pipe()
{
    static bool ignored = false;
    if (!std::exchange(ignored, true))
        (void)::signal(SIGPIPE, SIG_IGN); // a reader gone: EPIPE, said with status 1
}

// The file size limit passed: the write failed with EFBIG, and the signal
// the kernel sent with it, held back, is taken from the pending ones, so
// that the disarming does not deliver it.
void drop_file_size_signal()
{
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    const timespec now{};
    (void)::sigtimedwait(&xfsz, nullptr, &now);
}
