#!/usr/bin/env python3
"""Makes every call cfgset makes fail in turn, each use of it once, and
checks that config.dat is always the old or the new content in full, that
no config.$$$ is left, and that the exit status and message say what
happened.  A first run without faults lists the calls, in order."""
import argparse
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What a run ends with: (exit status, content of config.dat).
OUTCOMES = {
    "unavailable": (0, "old"),  # config.dat is not there to be used
    "no-temp": (0, "old"),  # config.$$$ cannot be created
    "kept-going": (0, "new"),  # the failure is one the run can do without
    "failed": (1, "old"),  # the copy or the replacement failed
    "after-rename": (1, "new"),  # the new file is in place, not yet durable
}

# For each failure point, what a failure at each of its uses in one run
# does, in the order of the uses; the last entry stands for all later uses.
EXPECT = {
    "posix/io/stat/stat": ["unavailable", "kept-going"],  # then the re-check after the lock
    "posix/io/oc/open": ["unavailable", "no-temp", "after-rename"],  # config.dat, config.$$$, dir
    "posix/io/stat/fstat": ["failed"],
    "posix/io/lock/flock": ["failed"],
    "posix/fs/realpath": ["failed"],
    "posix/io/dir/unlink": ["no-temp"],  # removing a stale config.$$$
    "posix/io/meta/fchown": ["kept-going"],  # then only the group is tried
    "posix/io/meta/fchmod": ["failed"],
    "linux/io/xattr/flistxattr": ["failed"],
    "linux/io/xattr/fgetxattr": ["failed"],
    "linux/io/xattr/fsetxattr": ["failed"],
    "posix/io/rw/read": ["failed"],
    "posix/io/rw/write": ["failed"],
    "posix/io/sync/fsync": ["failed", "after-rename"],  # config.$$$, then the directory
    # config.dat (only read), config.$$$, the directory, the lock
    "posix/io/oc/close": ["kept-going", "failed", "after-rename", "kept-going"],
    "posix/io/dir/rename": ["failed"],
    "libc/mm/malloc": ["failed|kept-going|after-rename"],
}

ERRNO = {"posix/io/rw/write": errno.ENOSPC, "libc/mm/malloc": errno.ENOMEM,
         "posix/io/lock/flock": errno.ENOLCK, "posix/io/meta/fchown": errno.EPERM}

MESSAGE = re.compile(r"cfgset: [^:\n]+: [^\n]+\n")


def make_old():
    lines = [b'support = "C:/OLD"\r\n', b'cdestar = "A,B"\r\n']
    body = b"".join(b"; line %07d of filler text for a copy of many writes\r\n" % i for i in range(70000))
    return b"".join(lines) + body


def prepare(work, old):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.mkdir(work)
    path = os.path.join(work, "config.dat")
    with open(path, "wb") as f:
        f.write(old)
    os.chmod(path, 0o640)
    try:
        os.setxattr(path, "user.cfgset-test", b"kept")
    except OSError:
        pass  # a file system without user attributes: those calls are not made
    return path


def run(args, work, env):
    return subprocess.run([args.cfgset, work, "support", "D:\\NEW"], env=env, capture_output=True, timeout=60)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cfgset", required=True)
    p.add_argument("--preload", required=True, help="libfiu's POSIX preload and the project's, space-separated")
    args = p.parse_args()
    top = tempfile.mkdtemp(prefix="cfgset-faults-")
    work = os.path.join(top, "d")
    old = make_old()
    try:
        base_env = dict(os.environ, LD_PRELOAD=args.preload)
        prepare(work, old)
        log = os.path.join(top, "calls")
        r = run(args, work, dict(base_env, CFGSET_FAULT_LOG=log))
        if r.returncode != 0:
            sys.exit(f"the run without faults failed: {r.returncode} {r.stderr!r}")
        new = open(os.path.join(work, "config.dat"), "rb").read()
        calls = open(log).read().split()
        uses = {}
        for name in calls:
            uses[name] = uses.get(name, 0) + 1
        missing = [n for n in EXPECT if n not in uses and "xattr/fget" not in n and "xattr/fset" not in n]
        if missing:
            sys.exit(f"the run made no call through {missing}; the preload no longer sees them")

        passed = failed = lost = 0
        for name, count in uses.items():
            rules = EXPECT.get(name)
            if rules is None:
                print(f"FAIL {name}: a call the test has no expectation for")
                failed += 1
                continue
            for nth in range(1, count + 1):
                allowed = rules[min(nth, len(rules)) - 1].split("|")
                prepare(work, old)
                env = dict(base_env, CFGSET_FAULT=f"{name} {nth} {ERRNO.get(name, errno.EIO)}")
                r = run(args, work, env)
                path = os.path.join(work, "config.dat")
                content = open(path, "rb").read() if os.path.isfile(path) else None
                state = "old" if content == old else "new" if content == new else "lost or torn"
                lost += state == "lost or torn"
                left = sorted(set(os.listdir(work)) - {"config.dat"})
                got = [o for o in allowed if OUTCOMES[o] == (r.returncode, state)]
                err = r.stderr.decode(errors="replace")
                message_ok = err == "" if r.returncode == 0 else MESSAGE.fullmatch(err) is not None
                if got and not left and message_ok and r.stdout == b"":
                    passed += 1
                else:
                    failed += 1
                    print(f"FAIL {name} use {nth}/{count}: status {r.returncode}, config.dat {state},"
                          f" left {left}, stderr {err!r}; expected {allowed}")
        print(f"faults injected: {passed + failed} at {len(uses)} calls, {len(calls)} uses in a run;"
              f" config.dat lost or torn: {lost}")
        print(f"{passed} passed, {failed} failed")
        sys.exit(1 if failed else 0)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
