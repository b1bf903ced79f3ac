#!/usr/bin/env python3
"""Runs at once on a folder that no lock keeps them apart in, as from two
mounts of it or two clients of one share: the directory's flock succeeds
and locks nothing (tests/faults/faults.c, CFGSET_SHARED_MOUNT), first on a
file system whose inode numbers name one file each, then on one that says
FUSE, where the copy is known by its content.  Each round, 32 runs add an
item each to cdestar.  Every run that says changed must have its item in
the file; every other run must fail with status 1; config.dat must never
be empty or cut short.

    shared_mount_test.py --cfgset BIN --preload "LIBS" [--rounds 20] [--runs 32]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HEAD = b'; settings\r\nsupport = "C:/OLD"\r\ncdestar = ""\r\n'
TAIL = b"".join(b"; line %05d of the rest of the file\r\n" % i for i in range(2000))


def items_of(text):
    start = text.find(b"cdestar")
    line = text[start:text.find(b"\r\n", start)]
    field = line.split(b'"')[1] if line.count(b'"') >= 2 else b""
    return set(field.decode().split(",")) - {""}


def one_round(args, env, top, n):
    d = os.path.join(top, f"r{n}")
    os.mkdir(d)
    with open(os.path.join(d, "config.dat"), "wb") as f:
        f.write(HEAD + TAIL)
    runs = [subprocess.Popen([args.cfgset, "--porcelain", d, "cdestar", f"V{i}"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for i in range(args.runs)]
    said = []
    for p in runs:
        out, err = p.communicate(timeout=120)
        said.append((p.returncode, out.decode(errors="replace"), err.decode(errors="replace")))
    with open(os.path.join(d, "config.dat"), "rb") as f:
        text = f.read()
    whole = text.startswith(b'; settings\r\nsupport = "C:/OLD"\r\ncdestar') and text.endswith(TAIL)
    items = items_of(text) if whole else set()
    problems, changed = [], 0
    for i, (status, out, err) in enumerate(said):
        if status == 0 and out.startswith("changed\t"):
            changed += 1
            if f"V{i}" not in items:
                problems.append(f"run {i} said changed, and V{i} is not in the file")
        elif status != 1:
            problems.append(f"run {i}: status {status}, said {out!r}, {err!r}")
    if not whole:
        problems.append(f"config.dat is {'empty' if not text else 'not whole'}: {len(text)} bytes")
    return problems, changed, not whole, sorted({e.strip() for s, o, e in said if s == 1})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cfgset", required=True)
    ap.add_argument("--preload", required=True)
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--runs", type=int, default=32)
    args = ap.parse_args()
    failures = 0
    for mode in ("inode", "content"):
        env = dict(os.environ, LD_PRELOAD=args.preload, CFGSET_SHARED_MOUNT=mode)
        top = tempfile.mkdtemp(prefix="cfgset-shared-")
        changed = broken = 0
        why = set()
        try:
            for n in range(args.rounds):
                problems, c, b, errs = one_round(args, env, top, n)
                changed, broken = changed + c, broken + b
                why.update(e.split(": ", 2)[-1] for e in errs)
                for p in problems:
                    print(f"FAIL {mode} round {n}: {p}")
                failures += len(problems)
        finally:
            shutil.rmtree(top, ignore_errors=True)
        print(f"{mode}: {args.rounds} rounds of {args.runs} runs: {changed} said changed, "
              f"config.dat empty or cut short in {broken}; the others said: {sorted(why)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
