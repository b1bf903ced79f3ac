#!/usr/bin/env python3
"""A long queue of runs on one large config.dat, on cores kept busy: a
quarter add an item each to cdestar, the rest set support to the value it
holds, --get it or --dry-run a change.  No run may give up on the runs
before it ("locked by another process"), every run must say its true
outcome, and every item added must be in the file at the end.

    lock_queue_test.py --cfgset BIN [--size-mb 200] [--runs 96] [--busy N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SUPPORT = b'support "C:/SAME"\r\n'
FILLER = b"; a line of filler text, long enough to make the file large\r\n"


def big_config(size):
    head = SUPPORT + b'cdestar ""\r\n'
    return head + FILLER * max(1, (size - len(head)) // len(FILLER))


def command(cfgset, d, i):
    kind = i % 4
    if kind == 0:
        return [cfgset, "--porcelain", d, "cdestar", f"V{i}"], "changed"
    if kind == 1:
        return [cfgset, "--porcelain", d, "support", "C:/SAME"], "unchanged"
    if kind == 2:
        return [cfgset, "--get", d, "support"], "C:/SAME\n"
    return [cfgset, "--porcelain", "--dry-run", d, "support", "C:/NEW"], "changed"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cfgset", required=True)
    ap.add_argument("--size-mb", type=int, default=200)
    ap.add_argument("--runs", type=int, default=96)
    ap.add_argument("--busy", type=int, default=os.cpu_count() or 2,
                    help="processes that keep the cores busy meanwhile")
    args = ap.parse_args()
    top = tempfile.mkdtemp(prefix="cfgset-queue-")
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.busy)]
    problems = []
    try:
        d = os.path.join(top, "d")
        os.mkdir(d)
        with open(os.path.join(d, "config.dat"), "wb") as f:
            f.write(big_config(args.size_mb << 20))
        start = time.monotonic()
        runs = []
        for i in range(args.runs):
            argv, want = command(args.cfgset, d, i)
            runs.append((i, want, subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)))
        for i, want, p in runs:
            out, err = p.communicate(timeout=3600)
            said = out.decode(errors="replace")
            word = said.split("\t", 1)[0] if "\t" in said else said
            if p.returncode != 0 or word != want or err:
                problems.append(f"run {i}: status {p.returncode}, said {said!r} (not {want!r}), {err!r}")
        took = time.monotonic() - start
        with open(os.path.join(d, "config.dat"), "rb") as f:
            text = f.read()
        line = text[text.index(b"cdestar"):text.index(b"\r\n", text.index(b"cdestar"))]
        items = set(line.split(b'"')[1].decode().split(","))
        missing = [f"V{i}" for i in range(0, args.runs, 4) if f"V{i}" not in items]
        if missing:
            problems.append(f"updates lost: {missing}")
        if os.path.lexists(os.path.join(d, "config.$$$")):
            problems.append("config.$$$ was left")
        locked = sum("locked by another process" in p for p in problems)
        print(f"{args.runs} runs on {args.size_mb} MB with {args.busy} busy processes: "
              f"{took:.1f} s, {len(problems)} problems, {locked} said locked")
    finally:
        for b in busy:
            b.kill()
            b.wait()
        shutil.rmtree(top, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
