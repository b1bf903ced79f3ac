#!/usr/bin/env python3
"""Makes every call cfgset makes fail in turn, each use of it once, and
checks that config.dat is always the old or the new content in full, that
no config.$$$ is left, and that the exit status and message say what
happened.  A first run without faults lists the calls, in order."""
import argparse
import concurrent.futures
import errno
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# What a run ends with: (exit status, content of config.dat).
OUTCOMES = {
    "unavailable": (0, "old"),  # config.dat is not there to be used
    "no-temp": (0, "old"),  # config.$$$ cannot be created
    "kept-going": (0, "new"),  # the failure is one the run can do without
    "failed": (1, "old"),  # the copy or the replacement failed
    "after-rename": (1, "new"),  # the new file is in place, not yet durable
    "stdout": (1, "new"),  # in place, but the porcelain lines could not be written
}

# For each failure point and errno, what a failure at each of its uses in
# one run does, in the order of the uses.  The last entry stands for all
# later uses; where "..." stands, the entry before it stands for every use
# up to those after it, which are the last uses of the run.
EIO, EACCES = errno.EIO, errno.EACCES
EXPECT = {
    # The walk starts at "/"; a failure anywhere on the way to config.dat
    # is "not there" only when the system says so.
    ("posix/io/oc/open", EIO): ["failed"],
    ("posix/io/oc/open", EACCES): ["unavailable"],
    # The walk, the directory, config.dat itself, then config.$$$.
    ("posix/io/oc/openat", EIO): ["failed"],
    ("posix/io/oc/openat", errno.EMFILE): ["failed"],
    # A name too long for the file system: no such file can be there.
    ("posix/io/oc/openat", errno.ENAMETOOLONG): ["unavailable", "...", "failed"],
    # The directory itself may be unreadable (mode 0300): its walk's handle
    # serves, and the file's lock.
    ("posix/io/oc/openat", EACCES): ["unavailable", "...", "kept-going", "unavailable", "no-temp"],
    ("posix/io/oc/openat", errno.ENOENT): ["unavailable", "...", "failed"],
    # The walk, config.dat, config.$$$ once made: all before the rename.
    # After it, config.$$$'s inode as asked before is what config.dat's
    # name must lead to (fstatat).
    ("posix/io/stat/fstat", EIO): ["failed"],
    # config.dat by name, then the check that config.$$$ is not config.dat,
    # ..., then config.dat again after the rename.
    ("posix/io/stat/fstatat", EIO): ["failed", "...", "kept-going"],
    ("posix/fs/readlinkat", EIO): ["failed"],
    # Whether config.dat may be written, asked without opening it so.
    ("posix/io/stat/faccessat", EACCES): ["unavailable"],
    ("posix/io/stat/faccessat", errno.EROFS): ["unavailable"],
    ("posix/io/stat/faccessat", EIO): ["failed"],
    # The directory refuses a lock: the file's own lock serves.
    ("posix/io/lock/flock", errno.ENOLCK): ["kept-going"],
    ("posix/io/lock/flock", EIO): ["failed"],
    # Removing a stale config.$$$.
    ("posix/io/dir/unlinkat", EIO): ["failed"],
    ("posix/io/dir/unlinkat", errno.EPERM): ["no-temp"],
    ("posix/io/meta/fchown", errno.EPERM): ["kept-going"],  # then only the group is tried
    ("posix/io/meta/fchown", EIO): ["failed"],
    ("posix/io/meta/fchmod", EIO): ["failed"],
    # A file system without Unix modes: the copy stays 0600.
    ("posix/io/meta/fchmod", errno.ENOSYS): ["kept-going"],
    ("posix/io/meta/fchmod", errno.EPERM): ["kept-going"],
    ("linux/io/xattr/flistxattr", EIO): ["failed"],
    ("linux/io/xattr/fgetxattr", EIO): ["failed"],
    ("linux/io/xattr/fsetxattr", errno.ENOSPC): ["failed"],
    # The inherited ACL must go, or the copy is looser than the original.
    ("linux/io/xattr/fremovexattr", errno.EPERM): ["failed"],
    ("posix/io/rw/pread", EIO): ["failed"],
    # config.$$$, then the porcelain lines on stdout, after the rename.
    ("posix/io/rw/write", errno.ENOSPC): ["failed", "...", "stdout"],
    ("posix/io/sync/fsync", EIO): ["failed", "after-rename"],  # config.$$$, then the directory
    # The walk's own descriptors are closed unchecked; config.$$$ must close
    # cleanly; then after the rename the copy's second descriptor, config.dat
    # (only read, kept for its read lease), and the directory, whose
    # descriptor holds the lock.
    ("posix/io/oc/close", EIO): ["kept-going", "...", "failed", "kept-going", "kept-going",
                                 "kept-going"],
    ("posix/io/dir/renameat", EIO): ["failed"],
    # --backup's hard link; where the file system has none, a copy.
    ("posix/fs/linkat", EIO): ["failed"],
    ("posix/fs/linkat", errno.EPERM): ["kept-going"],
    ("libc/mm/malloc", errno.ENOMEM): ["failed|kept-going|after-rename"],
}

# The line a fault's outcome must say, where the shape alone is not enough
# ({real}: the directory config.dat is in, its link resolved).
SAID = {("posix/io/sync/fsync", EIO, "after-rename"):
        "cfgset: {real}: Input/output error (config.dat is updated; the directory could not be synced)\n",
        # Only ever asked of config.dat: the message names it, not the copy.
        ("linux/io/xattr/fgetxattr", EIO, "failed"): "cfgset: {d}/config.dat: Input/output error\n",
        # The lines after the rename: the one line says the update is made.
        ("posix/io/rw/write", errno.ENOSPC, "stdout"):
        "cfgset: stdout: No space left on device (config.dat is updated)\n"}

# The mode config.dat ends with, where it is not the old file's own.
MODE = {("posix/io/meta/fchmod", errno.ENOSYS): 0o600, ("posix/io/meta/fchmod", errno.EPERM): 0o600}


def expected(rules, nth, count):
    if "..." not in rules:
        return rules[min(nth, len(rules)) - 1]
    cut = rules.index("...")
    head, tail = rules[:cut], rules[cut + 1:]
    if nth <= len(head):
        return head[nth - 1]
    if nth > count - len(tail):
        return tail[nth - (count - len(tail)) - 1]
    return head[-1]


MESSAGE = re.compile(r"cfgset: [^:\n]+: [^\n]+\n")


def make_old():
    lines = [b'support = "C:/OLD"\r\n', b'cdestar = "A,B"\r\n']
    body = b"".join(b"; line %07d of filler text for a copy of many writes\r\n" % i for i in range(70000))
    return b"".join(lines) + body


# The tool is given d, whose config.dat is a link to real/config.dat; real
# has a default ACL that every new file in it inherits and must lose.
# More than two ticks of the coarse clock at HZ=100, the slowest in use.
SETTLE_SECONDS = 0.03
# Faults tried at once.
WORKERS = 8


def prepare(top, old):
    for sub in ("d", "real"):
        shutil.rmtree(os.path.join(top, sub), ignore_errors=True)
        os.mkdir(os.path.join(top, sub))
    real = os.path.join(top, "real")
    path = os.path.join(real, "config.dat")
    with open(path, "wb") as f:
        f.write(old)
    os.chmod(path, 0o640)
    os.symlink("../real/config.dat", os.path.join(top, "d", "config.dat"))
    try:
        os.setxattr(path, "user.cfgset-test", b"kept")
    except OSError:
        pass  # a file system without user attributes: those calls are not made
    subprocess.run(["setfacl", "-d", "-m", "u:nobody:rw", real], check=True)
    # A file changed within two ticks of the kernel's coarse clock before
    # the open is read a second time before the rename, which adds reads
    # to the run.  Past that, every run makes the same calls as the first.
    time.sleep(SETTLE_SECONDS)
    return path


def acl_of(path):
    return subprocess.run(["getfacl", "-c", "-p", path], capture_output=True, text=True).stdout


# The calls every fault is tried on: one setting, several in one copy, an
# item taken out of the list, and one setting with the old file kept as
# BACKUP, beside the file itself.  "DIR" stands for the directory.
BACKUP = "config.dat.old"
CALLS = {
    "one setting": ["--porcelain", "DIR", "support", "D:\\NEW"],
    "--set": ["--porcelain", "--set", "DIR", "support", "D:\\NEW", "cdestar", "C"],
    "--remove": ["--porcelain", "--remove", "DIR", "cdestar", "A"],
    "--backup": ["--porcelain", "--backup=" + BACKUP, "DIR", "support", "D:\\NEW"],
}

# What the porcelain lines say for each outcome: OUTCOME, REASON where one
# alone fits, and what became of config.dat.
PORCELAIN = {"unavailable": ("skipped", None, "kept"), "no-temp": ("skipped", "no-temp", "kept"),
             "kept-going": ("changed", "-", "replaced"), "failed": ("failed", "io", "kept"),
             "after-rename": ("failed", "not-durable", "replaced"), "stdout": None}


def porcelain_ok(out, outcome, pairs, point):
    lines = out.decode(errors="replace").splitlines()
    if PORCELAIN[outcome] is None:
        return not lines
    if not lines:
        return point == "libc/mm/malloc"  # no memory left to say it
    want, why, fact = PORCELAIN[outcome]
    fields = [line.split("\t") for line in lines]
    return len(lines) == pairs and all(len(f) >= 5 and f[0] == want and (why is None or f[1] == why)
                                       and f[4] == fact for f in fields)


def run(args, top, env, call):
    argv = [os.path.join(top, "d") if a == "DIR" else a for a in call]
    return subprocess.run([args.cfgset] + argv, env=env, capture_output=True, timeout=60)


def stop_while_copying(proc, directory, copied=0):
    """Stops a run once its config.$$$ is there and holds copied bytes;
    False if it ended first."""
    temp = os.path.join(directory, "config.$$$")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            size = os.stat(temp).st_size
        except FileNotFoundError:
            size = -1
        if size >= copied:
            os.kill(proc.pid, signal.SIGSTOP)
            return True
        time.sleep(0.0002)
    return False


def big_config():
    return b'support "C:/OLD"\r\n' + b"; filler line of a large file to copy\r\n" * (1 << 20)


def coarse_times(args, base_env, top):
    """Where the file system keeps times in steps of two seconds, a rewrite
    of the same size right after the last write changes no time: the run
    must read the file again and see it.  With no lease to tell either, as
    on a share, the second read is all there is."""
    env = dict(base_env, CFGSET_COARSE_TIMES="1", CFGSET_NO_LEASES="1")
    d = os.path.join(top, "coarse")
    shutil.rmtree(d, ignore_errors=True)
    os.mkdir(d)
    path = os.path.join(d, "config.dat")
    text = big_config()
    # At the start of a step, so that the write and the rewrite share one.
    time.sleep(2 - time.time() % 2)
    with open(path, "wb") as f:
        f.write(text)
    run = subprocess.Popen([args.cfgset, d, "support", "V"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not stop_while_copying(run, d, 1 << 20):
        return ["the run could not be caught mid-copy"]
    with open(path, "r+b") as f:
        f.seek(9)
        f.write(b"NEW")
    theirs = open(path, "rb").read()
    os.kill(run.pid, signal.SIGCONT)
    out, err = run.communicate(timeout=60)
    problems = []
    if run.returncode != 1 or err != f"cfgset: {path}: changed while being read\n".encode():
        problems.append(f"a rewrite the times cannot show: status {run.returncode}, stderr {err!r}")
    if open(path, "rb").read() != theirs:
        problems.append("the other program's rewrite was undone")
    return problems


def refused_directory_lock(args, base_env, top):
    """Where directories take no lock (NFS), runs on two files of one
    directory still never share its config.$$$, and a run started with
    fds 0, 1 and 2 closed has them on the null device, not on a file."""
    env = dict(base_env, CFGSET_NO_DIRECTORY_LOCKS="1")
    shared, other = os.path.join(top, "shared"), os.path.join(top, "other")
    for d in (shared, other):
        shutil.rmtree(d, ignore_errors=True)
        os.mkdir(d)
    big = big_config()
    with open(os.path.join(shared, "config.dat"), "wb") as f:
        f.write(big)
    with open(os.path.join(shared, "user.dat"), "wb") as f:
        f.write(b'support "C:/OLD"\r\n')
    os.symlink("../shared/user.dat", os.path.join(other, "config.dat"))
    problems = []
    first = subprocess.Popen([args.cfgset, shared, "support", "FIRST"], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: [os.close(fd) for fd in (0, 1, 2)])
    if not stop_while_copying(first, shared):
        return ["the first run could not be caught mid-copy"]
    held = [os.readlink(f"/proc/{first.pid}/fd/{fd}") if os.path.exists(f"/proc/{first.pid}/fd/{fd}")
            else None for fd in (0, 1, 2)]
    if held != ["/dev/null"] * 3:
        problems.append(f"fds 0, 1, 2 of a run started with them closed: {held}")
    second = subprocess.Popen([args.cfgset, other, "support", "SECOND"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    if second.poll() is not None:
        problems.append(f"the second run did not wait for the first: status {second.returncode}")
    os.kill(first.pid, signal.SIGCONT)
    first.wait(60)
    out, err = second.communicate(timeout=60)
    want = big.replace(b'support "C:/OLD"', b'support "FIRST"', 1)
    if first.returncode != 0 or open(os.path.join(shared, "config.dat"), "rb").read() != want:
        problems.append(f"the first run: status {first.returncode}, config.dat not its update")
    if second.returncode != 0 or err or open(os.path.join(shared, "user.dat"), "rb").read() != b'support "SECOND"\r\n':
        problems.append(f"the second run: status {second.returncode}, stderr {err!r}")
    if os.path.lexists(os.path.join(shared, "config.$$$")):
        problems.append("config.$$$ was left")
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cfgset", required=True)
    p.add_argument("--preload", required=True, help="libfiu's POSIX preload and the project's, space-separated")
    args = p.parse_args()
    top = tempfile.mkdtemp(prefix="cfgset-faults-")
    old = make_old()
    try:
        failed = 0
        for label, call in CALLS.items():
            failed += try_every_fault(args, top, old, label, call)
        base_env = dict(os.environ, LD_PRELOAD=args.preload)
        problems = []
        for what, check in (("without directory locks", refused_directory_lock),
                            ("with times in steps of two seconds", coarse_times)):
            found = check(args, base_env, top)
            for problem in found:
                print(f"FAIL {what}: {problem}")
            print(f"{what}: " + ("failed" if found else "passed"))
            problems += found
        sys.exit(1 if failed or problems else 0)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def try_every_fault(args, top, old, label, call):
    base_env = dict(os.environ, LD_PRELOAD=args.preload)
    pairs = (len(call) - call.index("DIR") - 1) // 2
    # A directory for each fault tried at once, all as deep, since each
    # step of the walk to config.dat is a use of its own.
    places = [os.path.join(top, f"w{i}") for i in range(WORKERS)]
    for place in places:
        os.makedirs(place, exist_ok=True)
    top = places[0]
    backup = os.path.join(top, "real", BACKUP) if "--backup=" + BACKUP in call else None
    path = prepare(top, old)
    acl = acl_of(path)
    log = os.path.join(top, "calls")
    r = run(args, top, dict(base_env, CFGSET_FAULT_LOG=log), call)
    if r.returncode != 0:
        sys.exit(f"{label}: the run without faults failed: {r.returncode} {r.stderr!r}")
    new = open(path, "rb").read()
    if acl_of(path) != acl:
        sys.exit(f"{label}: the run without faults changed the ACL: {acl!r} became {acl_of(path)!r}")
    calls = open(log).read().split()
    uses = {}
    for name in calls:
        uses[name] = uses.get(name, 0) + 1
    points = {name for name, _ in EXPECT}
    missing = [n for n in points if n not in uses and "xattr/fget" not in n and "xattr/fset" not in n
               and "faccessat" not in n and (backup or n != "posix/fs/linkat")]
    if missing:
        sys.exit(f"{label}: the run made no call through {missing}; the preload no longer sees them")
    unexpected = [n for n in uses if n not in points]
    if unexpected:
        sys.exit(f"{label}: calls the test has no expectation for: {unexpected}")

    # Each fault in a directory of its own, several at once: a run mostly
    # waits, on the settling in prepare and on syncs.
    jobs = [(name, err_no, nth, expected(rules, nth, uses.get(name, 0)).split("|"))
            for (name, err_no), rules in EXPECT.items() for nth in range(1, uses.get(name, 0) + 1)]
    tops = queue.Queue()
    for place in places:
        tops.put(place)

    def one(job):
        place = tops.get()
        try:
            return try_fault(args, place, old, new, acl, call, pairs, backup is not None, *job)
        finally:
            tops.put(place)

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(one, jobs))
    failures = [r for r in results if r is not None]
    for line in failures:
        print(f"FAIL {label}: {line}")
    passed, failed = len(results) - len(failures), len(failures)
    lost = sum("lost or torn" in r for r in failures)
    print(f"{label}: faults injected: {passed + failed} at {len(uses)} calls, {len(calls)} uses in a run;"
          f" config.dat lost or torn: {lost}")
    print(f"{label}: {passed} passed, {failed} failed")
    return failed


def try_fault(args, top, old, new, acl, call, pairs, with_backup, name, err_no, nth, allowed):
    """One fault, at its NTH use, in TOP: None if all is as ALLOWED, else
    what was wrong."""
    path = prepare(top, old)
    backup = os.path.join(top, "real", BACKUP) if with_backup else None
    env = dict(os.environ, LD_PRELOAD=args.preload, CFGSET_FAULT=f"{name} {nth} {err_no}")
    r = run(args, top, env, call)
    content = open(path, "rb").read() if os.path.isfile(path) else None
    state = "old" if content == old else "new" if content == new else "lost or torn"
    left = sorted((set(os.listdir(os.path.dirname(path))) | set(os.listdir(os.path.join(top, "d"))))
                  - {"config.dat", BACKUP})
    # The old file kept whole, with its mode, once the new one is in
    # place, and only then.
    kept = open(backup, "rb").read() if backup and os.path.exists(backup) else None
    if kept is not None and state != "new":
        left.append(BACKUP)
    elif backup and state == "new" and (kept != old or os.stat(backup).st_mode & 0o7777 != 0o640):
        left.append(BACKUP + " missing, or not the old file")
    got = [o for o in allowed if OUTCOMES[o] == (r.returncode, state)]
    err = r.stderr.decode(errors="replace")
    message_ok = err == "" if r.returncode == 0 else MESSAGE.fullmatch(err) is not None
    for outcome in got:
        if (name, err_no, outcome) in SAID:
            message_ok = err == SAID[name, err_no, outcome].format(real=os.path.dirname(path), d=os.path.join(top, "d"))
    mode = os.stat(path).st_mode & 0o7777 if content is not None else None
    mode_ok = mode == (MODE.get((name, err_no), 0o640) if state == "new" else 0o640)
    acl_ok = state == "old" or mode != 0o640 or acl_of(path) == acl
    told = bool(got) and porcelain_ok(r.stdout, got[0], pairs, name)
    if got and not left and message_ok and mode_ok and acl_ok and told:
        return None
    return (f"{name} {errno.errorcode[err_no]} use {nth}: status {r.returncode},"
            f" config.dat {state}, mode {mode if mode is None else format(mode, 'o')}, left {left},"
            f" stderr {err!r}, stdout {r.stdout!r}; expected {allowed}")


if __name__ == "__main__":
    main()
