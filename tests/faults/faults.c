/*
 * faults.c - a preload, for the tests only, that makes chosen calls of
 * cfgset fail, together with libfiu's POSIX preload.
 *
 * libfiu's preload covers open, read, pread, write, fsync, close, unlink, rename
 * and malloc.  This one adds failure points, in the same style, for the
 * other calls the tool makes, and lets a test choose which use of a point
 * fails, which fiu-run cannot:
 *
 *   CFGSET_FAULT="NAME N ERRNO"   the Nth call through point NAME fails
 *                                 with ERRNO (libfiu's points too)
 *   CFGSET_FAULT_LOG=FILE         every call through every point is
 *                                 counted, and the names are written to
 *                                 FILE in the order of the calls
 *   CFGSET_NO_DIRECTORY_LOCKS=1   flock on a directory fails with EBADF,
 *                                 as on NFS; files still take it
 *   CFGSET_COARSE_TIMES=1         fstat gives times in steps of two
 *                                 seconds and fstatfs a FAT file system
 *   CFGSET_NO_LEASES=1            F_SETLEASE fails with EINVAL, as on a
 *                                 file system that keeps no leases
 *   CFGSET_SHARED_MOUNT=inode     flock on a directory succeeds and locks
 *                                 nothing: runs share the folder as from
 *                                 two mounts of it, or two clients
 *   CFGSET_SHARED_MOUNT=content   the same, and fstatfs says FUSE, whose
 *                                 inode numbers the tool does not trust
 */
/* Without it fiu.h turns every call into a no-op. */
#define FIU_ENABLE 1
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

static const char *const POINTS[] = {
    "posix/io/oc/open",         "posix/io/oc/close",        "posix/io/rw/read",
    "posix/io/rw/write",        "posix/io/sync/fsync",      "posix/io/dir/unlink",
    "posix/io/dir/rename",      "libc/mm/malloc",           "posix/io/oc/openat",
    "posix/io/stat/fstat",      "posix/io/stat/fstatat",    "posix/io/lock/flock",
    "posix/fs/readlinkat",      "posix/io/dir/unlinkat",    "posix/io/dir/renameat",
    "posix/io/meta/fchown",     "posix/io/meta/fchmod",     "linux/io/xattr/flistxattr",
    "linux/io/xattr/fgetxattr", "linux/io/xattr/fsetxattr", "linux/io/xattr/fremovexattr",
    "posix/io/rw/pread",        "posix/io/stat/faccessat",  "posix/fs/linkat",
};

static long fail_at; /* the use of the chosen point that fails */
static long uses;    /* uses of the chosen point so far */
static int logging;  /* counting every point */
static char log_buf[1 << 16];
static size_t log_len;

static int nth_use(const char *name, int *failnum, void **failinfo, unsigned *flags)
{
    (void)name, (void)failnum, (void)failinfo, (void)flags;
    return ++uses == fail_at;
}

/* Kept in memory: writing the log as calls happen would itself call write. */
static int log_use(const char *name, int *failnum, void **failinfo, unsigned *flags)
{
    (void)failnum, (void)failinfo, (void)flags;
    size_t n = strlen(name);
    if (logging && log_len + n + 1 < sizeof log_buf) {
        /* The name's NUL too, in the room kept for its line end. */
        memcpy(log_buf + log_len, name, n + 1);
        log_buf[log_len + n] = '\n';
        log_len += n + 1;
    }
    return 0;
}

__attribute__((constructor)) static void setup(void)
{
    fiu_init(0);
    const char *wanted = getenv("CFGSET_FAULT");
    if (wanted != NULL) {
        char name[128];
        long err = 0;
        /* libfiu's POSIX preload takes the errno to set as the failinfo
           pointer's value: there is no pointer to carry. */
        if (sscanf(wanted, "%127s %ld %ld", name, &fail_at, &err) == 3)
            /* NOLINTNEXTLINE(performance-no-int-to-ptr) */
            fiu_enable_external(name, 1, (void *)err, 0, nth_use);
    }
    if (getenv("CFGSET_FAULT_LOG") != NULL) {
        for (size_t i = 0; i < sizeof POINTS / sizeof POINTS[0]; i++)
            fiu_enable_external(POINTS[i], 1, NULL, 0, log_use);
        logging = 1;
    }
}

__attribute__((destructor)) static void finish(void)
{
    if (!logging)
        return;
    logging = 0;
    for (size_t i = 0; i < sizeof POINTS / sizeof POINTS[0]; i++)
        fiu_disable(POINTS[i]);
    FILE *f = fopen(getenv("CFGSET_FAULT_LOG"), "w");
    if (f != NULL) {
        fwrite(log_buf, 1, log_len, f);
        fclose(f);
    }
}

/* The errno the test chose, or one the call may really give. */
static int fault_errno(int fallback)
{
    long chosen = (long)fiu_failinfo();
    return chosen != 0 ? (int)chosen : fallback;
}

/* The store through a void pointer is how POSIX has dlsym give a function. */
#define REAL(name)                                                                                 \
    static __typeof__(name) *real;                                                                 \
    if (real == NULL)                                                                              \
    *(void **)&real = dlsym(RTLD_NEXT, #name)
#define FAIL_POINT(point, fallback, result)                                                        \
    if (fiu_fail(point)) {                                                                         \
        errno = fault_errno(fallback);                                                             \
        return result;                                                                             \
    }

int openat(int dir, const char *path, int flags, ...)
{
    REAL(openat);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    FAIL_POINT("posix/io/oc/openat", EIO, -1);
    return real(dir, path, flags, mode);
}

/* Every command the tool gives takes an int or a pointer, and either is
 * passed where a pointer goes. */
static int pass_fcntl(int (*real)(int, int, ...), int fd, int cmd, va_list args)
{
    if (cmd == F_SETLEASE && getenv("CFGSET_NO_LEASES") != NULL) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, cmd, va_arg(args, void *));
}

int fcntl(int fd, int cmd, ...)
{
    REAL(fcntl);
    va_list args;
    va_start(args, cmd);
    const int r = pass_fcntl(real, fd, cmd, args);
    va_end(args);
    return r;
}

int fcntl64(int fd, int cmd, ...)
{
    REAL(fcntl64);
    va_list args;
    va_start(args, cmd);
    const int r = pass_fcntl(real, fd, cmd, args);
    va_end(args);
    return r;
}

static void coarsen(struct timespec *t)
{
    t->tv_sec -= t->tv_sec % 2;
    t->tv_nsec = 0;
}

int fstat(int fd, struct stat *st)
{
    REAL(fstat);
    FAIL_POINT("posix/io/stat/fstat", EIO, -1);
    int r = real(fd, st);
    if (r == 0 && getenv("CFGSET_COARSE_TIMES") != NULL) {
        coarsen(&st->st_mtim);
        coarsen(&st->st_ctim);
    }
    return r;
}

int fstatfs(int fd, struct statfs *fs)
{
    REAL(fstatfs);
    int r = real(fd, fs);
    const char *shared = getenv("CFGSET_SHARED_MOUNT");
    if (r == 0 && getenv("CFGSET_COARSE_TIMES") != NULL)
        fs->f_type = 0x4d44; /* MSDOS_SUPER_MAGIC */
    else if (r == 0 && shared != NULL && strcmp(shared, "content") == 0)
        fs->f_type = 0x65735546; /* FUSE_SUPER_MAGIC */
    return r;
}

int flock(int fd, int op)
{
    REAL(flock);
    struct stat st;
    if (getenv("CFGSET_NO_DIRECTORY_LOCKS") != NULL && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EBADF;
        return -1;
    }
    if (getenv("CFGSET_SHARED_MOUNT") != NULL && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    FAIL_POINT("posix/io/lock/flock", ENOLCK, -1);
    return real(fd, op);
}

int fstatat(int dir, const char *path, struct stat *st, int flags)
{
    REAL(fstatat);
    FAIL_POINT("posix/io/stat/fstatat", EIO, -1);
    return real(dir, path, st, flags);
}

int faccessat(int dir, const char *path, int mode, int flags)
{
    REAL(faccessat);
    FAIL_POINT("posix/io/stat/faccessat", EACCES, -1);
    return real(dir, path, mode, flags);
}

ssize_t readlinkat(int dir, const char *path, char *buf, size_t size)
{
    REAL(readlinkat);
    FAIL_POINT("posix/fs/readlinkat", EIO, -1);
    return real(dir, path, buf, size);
}

int unlinkat(int dir, const char *path, int flags)
{
    REAL(unlinkat);
    FAIL_POINT("posix/io/dir/unlinkat", EIO, -1);
    return real(dir, path, flags);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    REAL(renameat);
    FAIL_POINT("posix/io/dir/renameat", EIO, -1);
    return real(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    REAL(linkat);
    FAIL_POINT("posix/fs/linkat", EIO, -1);
    return real(from_dir, from, to_dir, to, flags);
}

int fchown(int fd, uid_t uid, gid_t gid)
{
    REAL(fchown);
    FAIL_POINT("posix/io/meta/fchown", EPERM, -1);
    return real(fd, uid, gid);
}

int fchmod(int fd, mode_t mode)
{
    REAL(fchmod);
    FAIL_POINT("posix/io/meta/fchmod", EIO, -1);
    return real(fd, mode);
}

ssize_t flistxattr(int fd, char *list, size_t size)
{
    REAL(flistxattr);
    FAIL_POINT("linux/io/xattr/flistxattr", EIO, -1);
    return real(fd, list, size);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size)
{
    REAL(fgetxattr);
    FAIL_POINT("linux/io/xattr/fgetxattr", EIO, -1);
    return real(fd, name, value, size);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    REAL(fsetxattr);
    FAIL_POINT("linux/io/xattr/fsetxattr", ENOSPC, -1);
    return real(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char *name)
{
    REAL(fremovexattr);
    FAIL_POINT("linux/io/xattr/fremovexattr", EIO, -1);
    return real(fd, name);
}
