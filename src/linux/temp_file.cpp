// config.$$$ on Linux, from its creation to its rename or removal: made
// O_EXCL|O_NOFOLLOW in the directory (or with a lock of its own, lock.h),
// removed by a handler of every fatal signal, renamed with renameat, and
// the rename made durable by the directory's fsync.
#include "temp_file.h"

#include "fd.h"
#include "lock.h"
#include "temp_check.h"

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

// With every signal held back from the create to the arming, none can
// leave the new file behind, and none finds the clean-up armed while the
// name is still another run's.
unique_file create_armed(const config_file &config)
{
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    unique_file made = open_at(config.place.directory, TEMP_NAME,
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    const int e = errno;
    if (made)
        cleanup_armed = 1;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return made;
}

copy_known known_by(const config_file &config)
{
    return config.place.lock_reaches_all ? copy_known::by_inode : copy_known::by_content;
}

// One whose creator took it for a stale one; this many tries, then the
// name is being fought over and the run gives up.
constexpr int MAX_CREATES = 100;

sys_error make_temp(const config_file &config, unique_file &temp)
{
    const int dir = fd_of(config.place.directory);
    if (config.place.temp_apart) {
        const sys_error e = create_locked_temp(dir, temp, config.place.own_temp);
        cleanup_armed = e ? 0 : 1;
        return e;
    }
    // Unlinking first, then O_EXCL and O_NOFOLLOW: a stale copy is never
    // reused and a link planted under this name never redirects the write.
    // The lock on the directory keeps other runs from using the name,
    // where it reaches them.
    for (int attempt = 0; attempt < MAX_CREATES; ++attempt) {
        const sys_error removed =
            config.place.lock_reaches_all
                ? (::unlinkat(dir, TEMP_NAME, 0) == 0 || errno == ENOENT ? sys_error{}
                                                                         : last_error())
                : wait_until_stale_or_gone(dir);
        if (removed)
            return removed;
        temp = create_armed(config);
        if (!temp && errno == EEXIST && !config.place.lock_reaches_all)
            continue;
        if (!temp)
            return last_error();
        config.place.own_temp = run_lock(::fcntl(fd_of(temp), F_DUPFD_CLOEXEC, 0));
        if (config.place.own_temp)
            return {};
        const sys_error e = last_error();
        temp = unique_file();
        (void)::unlinkat(dir, TEMP_NAME, 0);
        return e;
    }
    return LOCKED;
}

} // namespace

sys_error create_temp(const config_file &config, unique_file &temp)
{
    install_cleanup();
    cleanup_dir = fd_of(config.place.directory);
    const sys_error e = make_temp(config, temp);
    if (e)
        cleanup_armed = 0;
    return e;
}

sys_error replace_with_temp(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    const int own = static_cast<int>(config.place.own_temp.get());
    // Where the lock cannot reach every writer, another run may have put
    // its copy under the name; the window for that is now the rename.
    if (sys_error e = holds_copy(dir, TEMP_NAME, own, known_by(config)))
        return e.code == NOT_OUR_COPY.code ? TEMP_TAKEN : e;
    // With every signal held back, none can find the clean-up armed after
    // the rename: config.$$$ is then config.dat.
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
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
    file_status st{}, dir_st{};
    if (::fstatat(dir, TEMP_NAME, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return sys_error{EISDIR};
    // A stale one in a sticky directory (/tmp, a shared 1777 folder) goes
    // only for its owner, the directory's, or root.
    const uid_t me = ::geteuid();
    if (::fstat(dir, &dir_st) == 0 && (dir_st.st_mode & S_ISVTX) != 0 && me != 0 &&
        me != st.st_uid && me != dir_st.st_uid)
        return sys_error{EPERM};
    return {};
}

// A check that cannot tell (an I/O error) says nothing: the rename is done.
sys_error check_published(const config_file &config)
{
    const sys_error e = holds_copy(fd_of(config.place.directory), config.base.c_str(),
                                   static_cast<int>(config.place.own_temp.get()), known_by(config));
    config.place.own_temp = run_lock();
    return e.code == NOT_OUR_COPY.code ? e : sys_error{};
}

namespace
{

// This run's own copy goes only while the name still leads to it.  Where
// the directory is locked, the copy is closed first: some file systems
// (SMB) cannot remove an open file.  Where it is not, the copy's own lock
// stays until the name is gone, so that no other run takes it meanwhile.
sys_error remove_own(const config_file &config, int dir)
{
    const bool ours = !holds_copy(dir, TEMP_NAME, static_cast<int>(config.place.own_temp.get()),
                                  copy_known::by_inode);
    if (!config.place.temp_apart)
        config.place.own_temp = run_lock();
    const bool gone = !ours || ::unlinkat(dir, TEMP_NAME, 0) == 0 || errno == ENOENT;
    const sys_error e = gone ? sys_error{} : last_error();
    config.place.own_temp = run_lock();
    return e;
}

// Another run's, left behind: only under its lock, and only an old one
// where that lock may not reach every writer.
sys_error remove_leftover(const config_file &config, int dir)
{
    if (config.place.temp_apart)
        return remove_unheld_temp(dir);
    if (!config.place.lock_reaches_all && !looks_abandoned(dir))
        return {};
    return ::unlinkat(dir, TEMP_NAME, 0) == 0 || errno == ENOENT ? sys_error{} : last_error();
}

} // namespace

// Disarmed after the removal: a signal in between finds nothing left.
sys_error remove_temp(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    const sys_error e =
        config.place.own_temp ? remove_own(config, dir) : remove_leftover(config, dir);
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
