// The fatal signals on Linux while config.$$$ exists.  Those that come
// from outside are held back with one call and looked for between blocks
// of the copy and before the rename, where a handler each cost two calls
// a signal (a hundred a run); those of a fault in the tool have a
// handler.  Every signal the tool handles is handled here, and those that
// do not end a run in quiet_signals.cpp.
#include "signals.h"

#include "platform_common.h"
#include "temp_file.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace
{

volatile std::sig_atomic_t cleanup_armed = 0;
volatile std::sig_atomic_t backup_armed = 0;
int cleanup_dir = -1;
char backup_name[NAME_MAX + 1]; // --backup's, beside config.$$$

// A run that ends before its rename leaves config.dat as it was: the
// backup it made of it goes with config.$$$.  A fault signal sent from
// outside is not held back and may come right after the rename, before
// the disarming: config.$$$ is then gone, and the backup is the old
// file's only name.
void remove_both()
{
    const bool renamed =
        cleanup_armed && ::unlinkat(cleanup_dir, TEMP_NAME, 0) != 0 && errno == ENOENT;
    if (backup_armed && !renamed)
        (void)::unlinkat(cleanup_dir, backup_name, 0);
    cleanup_armed = 0;
    backup_armed = 0;
}

extern "C" void remove_temp_and_die(int sig)
{
    remove_both();
    // SA_RESETHAND has put back the default action; the signal stays
    // blocked until the handler returns, and then ends the process.
    (void)::raise(sig);
}

// The signals whose default action ends the process and that come from
// outside, but SIGIO while a lease is watched.  SIGPIPE and SIGXFSZ are
// among them: held back, the write that would raise them fails with EPIPE
// or EFBIG instead, and one sent from outside still ends the run.
sigset_t held_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT, SIGPWR})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    if (lease_watched())
        sigdelset(&set, SIGIO);
    return set;
}

// The signals a fault raises in the tool itself, which end it even when
// blocked: these have a handler, set once.  abort() raises SIGABRT, a
// seccomp filter's trap SIGSYS.  SIGTRAP, which only a debugger's
// breakpoint raises so, is held back with the others.
constexpr int FAULT_SIGNALS[] = {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

sigset_t mask_before; // the caller's, put back once config.$$$ is gone
sigset_t watched;     // held back here, and not by the caller already
bool held = false;

void install_fault_handlers()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    struct sigaction act {
    };
    act.sa_handler = remove_temp_and_die;
    act.sa_flags = SA_RESETHAND;
    sigemptyset(&act.sa_mask);
    for (int sig : FAULT_SIGNALS)
        (void)::sigaction(sig, &act, nullptr); // a fault's signal cannot wait for a look
}

// A signal held back and pending ends the run as it would have at once:
// config.$$$ removed, the signal delivered by unblocking it, with its
// default action.
void end_run_if_pending(const sigset_t &pending)
{
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&watched, sig) == 1 && sigismember(&pending, sig) == 1) {
            // Linux keeps a blocked signal pending even where the caller
            // has it ignored; asked only now, that costs no call a signal
            // at the start of every run.  It is dropped at the disarming.
            struct sigaction act {
            };
            if (::sigaction(sig, nullptr, &act) == 0 && act.sa_handler == SIG_IGN) {
                sigdelset(&watched, sig);
                continue;
            }
            remove_temp_at_once();
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            (void)::sigprocmask(SIG_UNBLOCK, &one, nullptr);
            // No handler outlives exec: the signal's default action has
            // ended the process, and this is never reached.
            ::_exit(128 + sig);
        }
}

} // namespace

void hold_signals(int dir)
{
    install_fault_handlers();
    if (!held) {
        const sigset_t set = held_signals();
        (void)::sigprocmask(SIG_BLOCK, &set, &mask_before); // the one hold of the run
        // A signal the caller blocks stays its own, to come after the run.
        watched = set;
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&mask_before, sig) == 1)
                sigdelset(&watched, sig);
        held = true;
    }
    cleanup_dir = dir;
}

void set_armed()
{
    cleanup_armed = 1;
}

void set_unarmed()
{
    cleanup_armed = 0;
}

void arm_backup_removal(const char *name)
{
    const std::size_t n = std::strlen(name);
    if (n >= sizeof backup_name)
        return;
    std::memcpy(backup_name, name, n + 1);
    backup_armed = 1;
}

// From just before --backup's file is made until its removal is armed,
// the fault signals wait too: one sent from outside in between would
// leave the file behind.  Nothing in that stretch can fault.
void hold_faults(bool hold)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : FAULT_SIGNALS)
        sigaddset(&set, sig);
    (void)::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set,
                        nullptr); // the file and its arming as one
}

void disarm_backup_removal()
{
    backup_armed = 0;
}

// Once config.$$$ is gone or is config.dat: a signal held back until now
// is delivered, and ends the process as it would have; so is the lease's
// break held since the last look, whose handler then lets the lease go.
void disarm_cleanup()
{
    cleanup_armed = 0;
    backup_armed = 0;
    if (std::exchange(held, false))
        (void)::sigprocmask(SIG_SETMASK, &mask_before, nullptr); // the held ones let in
}

// As the signal handler does it; the process ends next, and a signal
// held back until then dies with it.
void remove_temp_at_once()
{
    remove_both();
}

// A write to stdout may wait on its reader without end (a pager, a
// stalled pipe), and a signal held back would wait with it: for that
// write the held signals are let in, each with the clean-up's handler,
// set the first time (a signal the caller ignores stays ignored).
// SIGPIPE is ignored by then, and SIGXFSZ stays held: its write fails.
void let_held_signals_in()
{
    if (!held)
        return;
    static bool handled = false;
    sigdelset(&watched, SIGXFSZ);
    if (!std::exchange(handled, true)) {
        struct sigaction act {
        };
        act.sa_handler = remove_temp_and_die;
        act.sa_flags = SA_RESETHAND;
        sigemptyset(&act.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction old {
            };
            if (sigismember(&watched, sig) != 1 || ::sigaction(sig, nullptr, &old) != 0)
                continue;
            if (old.sa_handler == SIG_IGN)
                sigdelset(&watched, sig);
            else
                (void)::sigaction(sig, &act, nullptr);
        }
    }
    (void)::sigprocmask(SIG_UNBLOCK, &watched, nullptr);
}

void hold_signals_again()
{
    if (held)
        (void)::sigprocmask(SIG_BLOCK, &watched, nullptr);
}

// One call a block: sigpending, which costs less than a read of a few
// bytes.
void end_run_if_signalled()
{
    if (!held)
        return;
    sigset_t pending;
    if (::sigpending(&pending) == 0)
        end_run_if_pending(pending);
}

bool hold_for_rename()
{
    hold_lease_break();
    sigset_t pending;
    if (!held || ::sigpending(&pending) != 0) // the last look, for them all
        return lease_broken();
    end_run_if_pending(pending);
    return lease_broken() || (lease_watched() && sigismember(&pending, SIGIO) == 1);
}
