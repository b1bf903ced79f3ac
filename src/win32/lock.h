// lock.h - the lock that keeps runs of cfgset apart on Windows, held in
// the file system (config_open.cpp takes it; the run_lock gives it back).
//
// Calling sequence:
//   take_lock(dir, shared, lock)   dir resolved, with its separator; before
//                             config.dat is opened; shared for a run that
//                             only reads (--get, --dry-run)
//   ... the run ...
//   new_file_refused()        during the run: the folder's word on config.lck
//   ~run_lock                 config.lck removed, then the lock let go
//
// Error contract: a sys_error; LOCKED once LOCK_PATIENCE_MS pass in which
// the holder shows no sign of a run at work: config.$$$ unchanged, and
// config.lck still the file it was.  Every change to either (a copy that
// grows, a run that ends) starts the patience anew, so a run waits as long
// as the runs before it get on, and no longer than that for a lock that
// something else holds.  One lock per process, as one run is.
//
// The file that carries it: dir\config.lck, locked with LockFileEx.
//   - Not config.$$$: a run with nothing to change, --get and --dry-run
//     never make it, and they take the lock all the same (a run with
//     nothing to change removes a stale config.$$$, never a live one).
//   - Not config.dat: its waiters would hold it open, and Windows replaces
//     an open file only when every opener shares delete and the rename has
//     POSIX semantics (Windows 10 on NTFS; not Wine, FAT or most shares);
//     and a lock on it would stay with the old file at the rename.
//   - config.lck lives as long as its runs: the holder renames it to a name
//     of its own and deletes that before its lock ends, so a waiter that
//     then gets the lock finds the name gone or on another file, and starts
//     over.  A rename is seen at once by every opener; a deletion only once
//     the last handle closes, too late for another wineserver or machine
//     that holds it open.  A killed run leaves config.lck unlocked; the next
//     run takes it and removes it.
// Who sees it: every process of the machine whatever its session (a byte
// range lock belongs to the file, not to a namespace of names), every
// client of a share (the server holds the locks), every wineserver (Wine
// holds them as POSIX locks on the file).  Any name of the folder (case,
// 8.3, \\?\, a share, a mapped drive) reaches the one config.lck.
//
// Runs that only read (--get, --dry-run) hold config.lck shared: they wait
// for a run that writes, and one that writes waits for them, but not for
// each other; the last of them to let it go removes it.
// The runs of one session wait first on a mutex named after the folder's
// identity, its volume's serial number and its file index, which wakes
// the next of them at once; only its holder polls config.lck.  A share
// without byte-range locks (LockFileEx fails as not supported), or a
// folder where config.lck cannot be made (then no run can write there):
// that mutex alone, which keeps apart the runs of one session only; runs
// of other sessions or machines may each lose the other's update there.
// The Linux build and this one writing one folder, the Linux build on the
// server's own file system and this one through Samba: Samba holds its
// clients' locks as POSIX locks on config.lck, while the Linux build locks
// the directory itself, so neither sees the other's lock.  Their runs are
// not kept apart: one may lose the other's update, and each rename still
// leaves config.dat whole.
#pragma once

#include "sys.h"

#include <string>

inline constexpr unsigned long LOCK_PATIENCE_MS = 10000;

sys_error take_lock(const std::wstring &dir, bool shared, run_lock &lock);

// The error the folder gave the last take_lock for config.lck, a new file
// it refused (no leave to add one, a read-only volume, an immutable
// folder under Wine); none where it was made, or was there already.
sys_error new_file_refused();
