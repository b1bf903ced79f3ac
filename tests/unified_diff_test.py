#!/usr/bin/env python3
"""The diff writer held to diff -u and patch.

Each case is an old config.dat and the copy the tool makes of it.  The
writer, fed by unified_diff_driver as --diff feeds it, must print what
`diff -u --label` prints, byte for byte, and `patch` applied to the old
file must give the new one.  Then random files: with every line distinct,
diff's alignment is the writer's and the output must be the same; with
lines repeated it may align otherwise, and only patch is held to it.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

LABEL = "cad/config.dat"


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


def numbered(n, changed=(), lf=False):
    return b"".join(
        (b"changed %d" % i if i in changed else b"line %d" % i) + (b"\n" if lf else b"\r\n")
        for i in range(1, n + 1))


CASES = [
    ("one_line_changed", numbered(12), numbered(12, {6})),
    ("changes_far_apart", numbered(40), numbered(40, {3, 30})),
    ("changes_seven_apart", numbered(30), numbered(30, {5, 13})),
    ("changes_six_apart", numbered(30), numbered(30, {5, 12})),
    ("changes_near", numbered(20), numbered(20, {8, 10, 11})),
    ("first_line", numbered(10), numbered(10, {1})),
    ("last_line", numbered(10), numbered(10, {10})),
    ("only_line", b"line 1\r\n", b"changed 1\r\n"),
    ("two_lines", b"a\r\nb\r\n", b"a\r\nB\r\n"),
    ("lf_file_every_line", numbered(9, lf=True), numbered(9)),
    ("some_lf_lines", b"a\r\nb\nc\r\nd\n", b"a\r\nb\r\nc\r\nd\r\n"),
    ("last_line_without_line_end", crlf(b"a", b"b") + b'support "x"', crlf(b"a", b"b") + b'support "y"'),
    ("unchanged_last_line_without_line_end", crlf(b"a", b"b", b"c") + b"d",
     crlf(b"a", b"B", b"c") + b"d"),
    ("ctrl_z_tail", crlf(b"a", b"b") + b"\x1agarbage\r\nmore", crlf(b"a", b"b")),
    ("ctrl_z_in_a_line", crlf(b"a", b"b") + b"c\x1a\r\nd\r\n", crlf(b"a", b"b") + b"c"),
    ("ctrl_z_tail_and_a_change", numbered(8) + b"\x1a\x1a", numbered(8, {7})),
    ("ctrl_z_only", b"\x1a", b""),
    ("empty", b"", b""),
    ("no_change", numbered(50), numbered(50)),
    ("cr_inside_a_line", b"a\rb\r\nc\r\n", b"a\rB\r\nc\r\n"),
]


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def writer_diff(driver, old_name, new_name):
    r = run([driver, old_name, new_name, LABEL])
    if r.returncode != 0:
        raise AssertionError("the driver failed, or its block sizes disagree")
    return r.stdout


def check(driver, tmp, old, new, same_as_diff):
    old_name, new_name = os.path.join(tmp, "old"), os.path.join(tmp, "new")
    for name, data in ((old_name, old), (new_name, new)):
        with open(name, "wb") as f:
            f.write(data)
    ours = writer_diff(driver, old_name, new_name)
    if same_as_diff:
        theirs = run(["diff", "-u", "--label", LABEL, "--label", LABEL, old_name, new_name]).stdout
        if ours != theirs:
            raise AssertionError("differs from diff -u:\n%r\n%r" % (ours, theirs))
    if not ours:
        if old != new:
            raise AssertionError("no diff for texts that differ")
        return
    patched = os.path.join(tmp, "patched")
    r = run(["patch", "--batch", "--quiet", "-o", patched, old_name], input=ours)
    if r.returncode != 0:
        raise AssertionError("patch failed: %r %r\n%r" % (r.stdout, r.stderr, ours))
    with open(patched, "rb") as f:
        if f.read() != new:
            raise AssertionError("patch does not give the new text:\n%r" % ours)


def random_case(rng, distinct):
    """An old file and its copy: lines kept, edited or given a CR, a last
    line without its end, a Ctrl-Z that cuts the text."""
    n = rng.randrange(0, 30)
    text = (lambda i: b"line %d" % i) if distinct else (lambda i: rng.choice([b"x", b"y", b""]))
    old, new = [], []
    for i in range(n):
        t, end = text(i), rng.choice([b"\r\n", b"\r\n", b"\n"])
        r = rng.random()
        new_t = (b"new %d" % i if distinct else rng.choice([b"x", b"z"])) if r < 0.15 else t
        old.append(t + end)
        new.append(new_t + b"\r\n")
    if n and rng.random() < 0.3:
        old[-1] = old[-1].rstrip(b"\r\n")
        new[-1] = new[-1].rstrip(b"\r\n")
        # An empty line without its end is no line: the copy has none to edit.
        if not old[-1]:
            old.pop()
            new.pop()
    old_b, new_b = b"".join(old), b"".join(new)
    if rng.random() < 0.3:
        cut = rng.randrange(0, len(old) + 1)
        head = b"".join(new[:cut])
        part = b"part" if distinct else b"x"
        old_b = b"".join(old[:cut]) + part + b"\x1a" + b"".join(old[cut:])
        new_b = head + part
    return old_b, new_b


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--seed", type=int, default=20)
    ap.add_argument("--random", type=int, default=200)
    args = ap.parse_args()
    failures = 0
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        cases = [(name, old, new, True) for name, old, new in CASES]
        for i in range(args.random):
            distinct = i % 2 == 0
            old, new = random_case(rng, distinct)
            cases.append(("random_%d" % i, old, new, distinct))
        for name, old, new, same_as_diff in cases:
            try:
                check(args.driver, tmp, old, new, same_as_diff)
            except AssertionError as e:
                failures += 1
                print("FAIL %s (old %r, new %r): %s" % (name, old, new, e))
    print("%d cases, %d failed" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
