// config.$$$'s primitives on Linux (temp_file.h; its life is replace.h's):
// made O_EXCL|O_NOFOLLOW in the directory (or with a lock of its own,
// lock.h), removed before a fatal signal ends the run (signals.h), renamed
// with renameat, and the rename made durable by the directory's fsync.
#include "temp_file.h"

#include "fd.h"
#include "lock.h"
#include "signals.h"
#include "temp_check.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The signals from outside are held back already (hold_cleanup), but a
// fault's signal is caught at once, also one sent by kill(2) the moment
// the file appears.  Where the directory's lock reaches every writer, the
// name is this run's from its unlink on, so the clean-up is armed before
// the open and a signal in between cannot leave the file; elsewhere the
// name may be another run's until the open has made it, and it is armed
// only then.
unique_file create_armed(const config_file &config)
{
    const bool name_ours = config.place.lock_reaches_all;
    if (name_ours)
        set_armed();
    unique_file made = open_at(config.place.directory, TEMP_NAME,
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (made && !name_ours)
        set_armed();
    if (!made && name_ours)
        set_unarmed();
    return made;
}

// Whether name leads to this run's copy.
sys_error names_own(const config_file &config, const char *name, copy_known how)
{
    const config_place &place = config.place;
    const int own = static_cast<int>(place.own_temp.get());
    if (!place.own_status_known) {
        // Once, for the looks before and after the rename (temp_check.h).
        if (::fstat(own, &place.own_status) != 0)
            return last_error();
        place.own_status_known = true;
    }
    return holds_copy(fd_of(place.directory), name, own, place.own_status, how);
}

void forget_own(const config_file &config)
{
    config.place.own_temp = run_lock();
    config.place.own_status_known = false;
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
        if (!e)
            set_armed();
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
        // Held to the last check: no other file gets its inode number meanwhile.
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

void hold_cleanup(const config_file &config)
{
    hold_signals(fd_of(config.place.directory));
}

sys_error create_exclusive(const config_file &config, unique_file &temp)
{
    return make_temp(config, temp);
}

sys_error rename_over(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    // Where the lock cannot reach every writer, another run may have put
    // its copy under the name; the window for that is now the rename.
    if (sys_error e = names_own(config, TEMP_NAME, known_by(config)))
        return e.code == NOT_OUR_COPY.code ? TEMP_TAKEN : e;
    // The signals from outside are held back: one that came during the
    // copy or the sync ends the run here, and none can come between the
    // rename and the disarming.  So is the lease's from here on: an open
    // for writing after this last look may still write to the file this
    // rename puts aside, and check_published tells of it.
    if (hold_for_rename())
        return CHANGED_FILE;
    return ::renameat(dir, TEMP_NAME, dir, config.base.c_str()) == 0 ? sys_error{} : last_error();
}

namespace
{

// A directory held only by its name (one the caller may not read) has
// no sync of its own: the file system's sync, through the new file,
// makes the rename durable with everything else.
sys_error sync_dir_itself(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    if (!config.place.directory_by_name)
        return ::fsync(dir) == 0 ? sys_error{} : last_error();
    const unique_file file = open_at(config.place.directory, config.base.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file)
        return last_error();
    return ::syncfs(fd_of(file)) == 0 ? sys_error{} : last_error();
}

} // namespace

// The lease is held through the sync and looked at last: a writer that
// looked the name up before the rename reaches the file put aside only
// when its open goes on, which may be now, and is heard of while the
// lease stands.
sys_error sync_directory(const config_file &config)
{
    const sys_error e = sync_dir_itself(config);
    const bool written = lease_broken();
    config.place.lease.release();
    return written ? WRITTEN_MEANWHILE : e;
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
    const sys_error e = names_own(config, config.base.c_str(), known_by(config));
    forget_own(config);
    // Broken since the last look: the other program's open found the file
    // the rename has put aside, and writes there.
    const bool written = lease_broken();
    if (e.code == NOT_OUR_COPY.code || written)
        config.place.lease.release();
    if (e.code == NOT_OUR_COPY.code)
        return e;
    return written ? WRITTEN_MEANWHILE : sys_error{};
}

namespace
{

// This run's own copy goes only while the name still leads to it.  Where
// the directory is locked, the copy is closed first: some file systems
// (SMB) cannot remove an open file.  Where it is not, the copy's own lock
// stays until the name is gone, so that no other run takes it meanwhile.
sys_error remove_own(const config_file &config, int dir)
{
    const bool ours = !names_own(config, TEMP_NAME, copy_known::by_inode);
    if (!config.place.temp_apart)
        config.place.own_temp = run_lock();
    const bool gone = !ours || ::unlinkat(dir, TEMP_NAME, 0) == 0 || errno == ENOENT;
    const sys_error e = gone ? sys_error{} : last_error();
    forget_own(config);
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

sys_error unlink_temp(const config_file &config)
{
    const int dir = fd_of(config.place.directory);
    return config.place.own_temp ? remove_own(config, dir) : remove_leftover(config, dir);
}
