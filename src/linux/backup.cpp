// --backup on Linux: linkat in the file's directory, or where that is
// refused, a copy made O_EXCL|O_NOFOLLOW there.
#include "backup.h"

#include "block_size.h"
#include "fd.h"
#include "metadata.h"
#include "signals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What linkat answers where the file system has no hard links (FAT, exFAT,
// many FUSE file systems) or the caller may not link another's file
// (protected_hardlinks); a copy can still be made then.
bool link_refused(int e)
{
    return e == EPERM || e == EMLINK || e == EOPNOTSUPP || e == ENOSYS || e == EXDEV;
}

sys_error copy_content(const unique_file &from, const unique_file &to)
{
    std::string buf(COPY_BLOCK_SIZE, '\0');
    for (std::uint64_t offset = 0;;) {
        std::size_t n = 0;
        if (sys_error e = read_at(from, offset, buf.data(), buf.size(), n))
            return e;
        if (n == 0)
            return {};
        if (sys_error e = write_all(to, std::string_view(buf.data(), n)))
            return e;
        offset += n;
    }
}

sys_error copy_to(const config_file &config, const std::string &name)
{
    hold_faults(true);
    unique_file made = open_at(config.place.directory, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    const int e_open = errno;
    if (made)
        arm_backup_removal(name.c_str());
    hold_faults(false);
    if (!made)
        return sys_error{e_open};
    bool in_original = false; // either file: the run names the backup
    sys_error e = copy_metadata(config, made, in_original);
    if (!e)
        e = copy_content(config.file, made);
    if (!e)
        e = sync_file(made);
    if (!e)
        e = close_file(made);
    if (e)
        drop_backup(config, name);
    return e;
}

} // namespace

sys_error keep_backup(const config_file &config, const std::string &name)
{
    const int dir = fd_of(config.place.directory);
    hold_faults(true);
    const bool linked = ::linkat(dir, config.base.c_str(), dir, name.c_str(), 0) == 0;
    const int e = errno;
    if (linked)
        arm_backup_removal(name.c_str());
    hold_faults(false);
    if (linked)
        return {};
    if (!link_refused(e))
        return sys_error{e};
    return copy_to(config, name);
}

sys_error backup_free(const config_file &config, const std::string &name)
{
    struct stat st {
    };
    if (::fstatat(fd_of(config.place.directory), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return {EEXIST};
    return errno == ENOENT ? sys_error{} : last_error();
}

void drop_backup(const config_file &config, const std::string &name)
{
    (void)::unlinkat(fd_of(config.place.directory), name.c_str(), 0);
    disarm_backup_removal();
}
