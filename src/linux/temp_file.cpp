// config.$$$ on Linux, from its creation to its rename or removal: made
// O_EXCL|O_NOFOLLOW in the directory (or with a lock of its own, lock.h),
// removed by a handler of every fatal signal, renamed with renameat, and
// the rename made durable by the directory's fsync.
#include "temp_file.h"

#include "fd.h"
#include "lock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t cleanup_armed = 0;
int cleanup_dir = -1;

extern "C" void remove_temp_and_die(int sig)
{
    if (cleanup_armed)
        (void)::unlinkat(cleanup_dir, TEMP_NAME, 0);
    cleanup_armed = 0;
    // SA_RESETHAND has put back the default action; the signal stays
    // blocked until the handler returns, and then ends the process.
    (void)::raise(sig);
}

// Every signal whose default action ends the process, but SIGPIPE, which
// the run ignores from its start (take_broken_pipe_as_error).
const int FATAL_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void catch_fatal(int sig)
{
    struct sigaction act {
    }, old{};
    // A signal the caller has the tool ignore stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return;
    act.sa_handler = remove_temp_and_die;
    act.sa_flags = SA_RESETHAND;
    sigemptyset(&act.sa_mask);
    (void)::sigaction(sig, &act, nullptr);
}

void install_cleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : FATAL_SIGNALS)
        catch_fatal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_fatal(sig);
    // A write past RLIMIT_FSIZE then fails with EFBIG, and the run says so.
    (void)::signal(SIGXFSZ, SIG_IGN);
}

void arm_cleanup(const config_file &config)
{
    install_cleanup();
    cleanup_dir = fd_of(config.place.directory);
    cleanup_armed = 1;
}

sys_error make_temp(const config_file &config, unique_file &temp)
{
    if (config.place.temp_apart)
        return create_locked_temp(fd_of(config.place.directory), temp, config.place.temp_lock);
    // Unlinking first, then O_EXCL and O_NOFOLLOW: a stale copy is never
    // reused and a link planted under this name never redirects the write.
    // The lock on the directory keeps other runs from using the name.
    if (::unlinkat(fd_of(config.place.directory), TEMP_NAME, 0) != 0 && errno != ENOENT)
        return last_error();
    temp = open_at(config.place.directory, TEMP_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                   S_IRUSR | S_IWUSR);
    return temp ? sys_error{} : last_error();
}

} // namespace

// Armed first: a signal between the create and the arming would leave
// the new file behind.
sys_error create_temp(const config_file &config, unique_file &temp)
{
    arm_cleanup(config);
    const sys_error e = make_temp(config, temp);
    if (e)
        cleanup_armed = 0;
    return e;
}

sys_error replace_with_temp(const config_file &config)
{
    // With every signal held back, none can find the clean-up armed after
    // the rename: config.$$$ is then config.dat.
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    const int dir = fd_of(config.place.directory);
    const bool renamed = ::renameat(dir, TEMP_NAME, dir, config.base.c_str()) == 0;
    const sys_error e = renamed ? sys_error{} : last_error();
    if (renamed)
        cleanup_armed = 0;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return e;
}

// A directory held only by its name (one the caller may not read) has
// no sync of its own: the file system's sync, through the new file,
// makes the rename durable with everything else.
sys_error sync_directory(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    if ((::fcntl(dir, F_GETFL) & O_PATH) == 0)
        return ::fsync(dir) == 0 ? sys_error{} : last_error();
    const unique_file file = open_at(config.place.directory, config.base.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file)
        return last_error();
    return ::syncfs(fd_of(file)) == 0 ? sys_error{} : last_error();
}

sys_error may_create_temp(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return last_error();
    file_status st{};
    if (::fstatat(dir, TEMP_NAME, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return sys_error{EISDIR};
    return {};
}

// Disarmed after the removal: a signal in between finds nothing left.
sys_error remove_temp(const config_file &config)
{
    const bool gone =
        ::unlinkat(fd_of(config.place.directory), TEMP_NAME, 0) == 0 || errno == ENOENT;
    const sys_error e = gone ? sys_error{} : last_error();
    cleanup_armed = 0;
    return e;
}

// As the signal handler does it.
void remove_temp_at_once()
{
    if (cleanup_armed)
        (void)::unlinkat(cleanup_dir, TEMP_NAME, 0);
    cleanup_armed = 0;
}

void take_broken_pipe_as_error()
{
    (void)::signal(SIGPIPE, SIG_IGN);
}
