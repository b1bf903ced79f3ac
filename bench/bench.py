#!/usr/bin/env python3
"""Times cfgset against cp + mv, cp + fsync + mv + directory fsync, and
sed -i doing the same edit, on generated DOS configuration files.

Each size is timed in several rounds; every round runs all commands under
hyperfine, in the opposite order to the round before, so that drift of the
machine falls on all of them alike.  The figure for a command is the median
over the rounds of its median time divided by the median time of cp + mv in
the same round.  Peak memory comes from GNU time.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

KEYS = ["support", "cdlpath", "macpath", "ptnpath", "prtpath", "cdepath", "lsppath"]
ALL_KEYS = KEYS + ["cdestar"]


def typical_lines(count, rng):
    """Lines like those of a real file: the eight keys, other keys,
    comments, and now and then a long line."""
    lines = ["; generated configuration"]
    for i in range(count - 1):
        kind = i % 12
        if i in (20, 45):
            lines.append("; long " + "x" * rng.randrange(200, 300))
        elif kind < 7:
            lines.append(f'{KEYS[kind]} = "C:/DRAW/DIR{rng.randrange(1000):03d}/SUB"   ; path {i}')
        elif kind == 7:
            lines.append('cdestar = "SCREEN,MOUSE,PEN%d"' % rng.randrange(100))
        elif kind in (8, 9):
            lines.append("; comment %d: " % i + " ".join(rng.choice(["words", "in", "a", "note"]) for _ in range(6)))
        else:
            lines.append('units%02d = "metric"' % (i % 100))
    return lines


# Seven-letter keys of no rule, many of them starting with the s of
# support: every line that starts with one makes the scan stop and look.
OTHER_KEYS = ["scrnres", "sndcard", "spooler", "sysname", "scratch", "ltscale", "shading",
              "osnapmd", "snapgrd", "regenmd", "blipmod", "startup", "orthomd", "pickbox",
              "units12", "display", "digitiz", "plotter", "printer", "mouseon", "keybrd1",
              "linetyp", "colours", "fontdir", "fillpat", "gridsiz", "hatchsc", "dimstyl",
              "textsiz", "arcsegs", "zoomlim", "viewres", "undolev", "autosav", "backups",
              "menufil", "helpdir", "tempdir", "lastdwg", "pagesiz"]


def rare_lines(rng):
    """Lines of a file whose keys are mostly not the table's: comments,
    long lines, forty other keys; the table's keys are each written once
    by the caller."""
    lines = []
    for i in range(4000):
        kind = rng.randrange(20)
        if kind == 0:
            lines.append("; " + " ".join(rng.choice(["long", "note", "of", "the", "setting"]) for _ in range(rng.randrange(40, 60))))
        elif kind < 8:
            lines.append("; " + " ".join(rng.choice(["words", "in", "a", "note", "see", "manual"]) for _ in range(rng.randrange(2, 8))))
        elif kind == 8:
            lines.append("")
        else:
            lines.append(f'{rng.choice(OTHER_KEYS)} = "{rng.choice(["ON", "OFF", "C:/DRAW/TMP", "A4", str(rng.randrange(1000))])}"')
    return lines


def generate_rare(f, target, rng, key_at=None):
    """key_at: the fraction of the file at which the one support line
    comes; None: at the end."""
    head = [f'{k} = "C:/DRAW/{k.upper()}"' for k in KEYS[1:]] + ['cdestar = "SCREEN,MOUSE"']
    key = ['support = "C:/DRAW/SUPPORT"']
    tail = ([] if key_at is not None else key) + ["; end"]
    f.write(("\r\n".join(head) + "\r\n").encode())
    body = ("\r\n".join(rare_lines(rng)) + "\r\n").encode()
    written = f.tell()
    while written < target - 4096:
        if key_at is not None and written >= key_at * target:
            f.write(("\r\n".join(key) + "\r\n").encode())
            written, key_at = f.tell(), None
        piece = body[: target - 4096 - written]
        piece = piece[: piece.rfind(b"\n") + 1]
        if not piece:
            break
        f.write(piece)
        written += len(piece)
    f.write(("\r\n".join(tail) + "\r\n").encode())


SIZES = {"1mb": 1 << 20, "200mb": 200 << 20, "rare16mb": 16 << 20, "rare200mb": 200 << 20,
         "key1pct200mb": 200 << 20, "key99pct200mb": 200 << 20}
# The rare file with its support line at 1 % or 99 % of the way, not at
# the end: the bytes before it are the prefix that the copy brings over
# unchanged.
KEY_AT = {"key1pct200mb": 0.01, "key99pct200mb": 0.99}


def generate(path, size_name):
    rng = random.Random(20261220)
    with open(path, "wb") as f:
        if size_name.startswith("rare") or size_name in KEY_AT:
            generate_rare(f, SIZES[size_name], rng, KEY_AT.get(size_name))
            return
        if size_name == "typical":
            f.write(("\r\n".join(typical_lines(60, rng)) + "\r\n").encode())
            return
        if size_name == "line10mb":
            f.write(b'support = "C:/OLD"\r\n; ' + b"y" * (10 * 1024 * 1024) + b"\r\n")
            return
        target = SIZES[size_name]
        block = ("\r\n".join(typical_lines(4000, rng)) + "\r\n").encode()
        written = 0
        while written < target:
            piece = block[: target - written]
            f.write(piece)
            written += len(piece)


# The limit for a one-process durable copy: the kernel copies the bytes
# (copy_file_range), then fsync, rename and the directory's fsync, as
# cfgset does.  Built here from these few lines, so no tool of the
# project's stands in for it.
LIMIT_C = r"""
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
int main(int argc, char **argv)
{
    char src[4096], tmp[4096];
    snprintf(src, sizeof src, "%s/config.dat", argv[1]);
    snprintf(tmp, sizeof tmp, "%s/config.tmp", argv[1]);
    int in = open(src, O_RDONLY), out = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat st;
    if (argc != 2 || in < 0 || out < 0 || fstat(in, &st) != 0)
        return 1;
    for (off_t left = st.st_size; left > 0;) {
        ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)left, 0);
        if (n <= 0)
            return 1;
        left -= n;
    }
    if (fsync(out) != 0 || close(out) != 0 || rename(tmp, src) != 0)
        return 1;
    int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
    return dir < 0 || fsync(dir) != 0;
}
"""


def build_limit(where):
    src = os.path.join(where, "durable_copy.c")
    exe = os.path.join(where, "durable_copy")
    with open(src, "w") as f:
        f.write(LIMIT_C)
    subprocess.run(["cc", "-O2", "-o", exe, src], check=True)
    return exe


def commands(cfgset, work, limit, others):
    def d(name):
        return os.path.join(work, name)

    edit = r"s/^\(support[^\"]*\"\)[^\"]*/\1D:\/NEW/"
    return {
        "cp+mv": f"cp {d('cpmv')}/config.dat {d('cpmv')}/t && mv {d('cpmv')}/t {d('cpmv')}/config.dat",
        "cp+fsync+mv+dirfsync": f"cp {d('cpsync')}/config.dat {d('cpsync')}/t && sync {d('cpsync')}/t"
        f" && mv {d('cpsync')}/t {d('cpsync')}/config.dat && sync {d('cpsync')}",
        "sed -i": f"sed -i '{edit}' {d('sed')}/config.dat",
        "durable copy (limit)": f"{limit} {d('limit')}",
        # A new value each run ($$, the shell's own number): a run with the
        # value there already writes nothing, which the next rows time.
        **{name: f"{exe} {d(name)} support 'D:\\NEW'$$" for name, exe in others.items()},
        "cfgset": f"{cfgset} {d('cfgset')} support 'D:\\NEW'$$",
        "cfgset, value there": f"{cfgset} {d('same')} support 'D:\\SAME'",
        "cfgset --set, 8 keys": f"{cfgset} --set {d('set8')} " + " ".join(f"{k} V$$" for k in ALL_KEYS),
        "cfgset, 8 runs": " && ".join(f"{cfgset} {d('runs8')} {k} V$$" for k in ALL_KEYS),
        # The same eight edits as one sed -i: seven fields set, one list
        # item appended.
        "sed -i, 8 expressions": "sed -i " + " ".join(
            f"-e 's/^\\({k}[^\"]*\"\\)[^\"]*/\\1V/'" for k in KEYS)
        + f" -e 's/^\\(cdestar[^\"]*\"[^\"]*\\)\"/\\1,V\"/' {d('sed8')}/config.dat",
    }


def hyperfine(cmds, runs, warmup):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        args = ["hyperfine", "--style=none", f"--runs={runs}", f"--warmup={warmup}",
                f"--export-json={out.name}"]
        # Its warning that a command of a few milliseconds is hard to time
        # is true and known; the rounds and medians are the answer to it.
        subprocess.run(args + cmds, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return [r["median"] for r in json.load(open(out.name))["results"]]


def peak_kib(cmd):
    run = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd], capture_output=True, text=True, check=True)
    return int(run.stderr.strip().splitlines()[-1])


def measure(size_name, cfgset, rounds, runs, warmup, base, limit, others):
    work = tempfile.mkdtemp(prefix=f"cfgset-bench-{size_name}-", dir=base)
    try:
        cmds = commands(cfgset, work, limit, others)
        for sub in ("cpmv", "cpsync", "sed", "limit", "cfgset", "same", "set8", "runs8", "sed8", *others):
            os.mkdir(os.path.join(work, sub))
            generate(os.path.join(work, sub, "config.dat"), size_name)
        names = list(cmds)
        times = {n: [] for n in names}
        ratios = {n: [] for n in names}
        for r in range(rounds):
            order = names if r % 2 == 0 else names[::-1]
            medians = dict(zip(order, hyperfine([cmds[n] for n in order], runs, warmup)))
            for n in names:
                times[n].append(medians[n])
                ratios[n].append(medians[n] / medians["cp+mv"])
        size = os.path.getsize(os.path.join(work, "cfgset", "config.dat"))
        peaks = {n: peak_kib(cmds[n]) for n in names}
        for n in names:
            print(f"{size_name:>9} {n:>22} ratio per round: " + " ".join(f"{r:.2f}" for r in ratios[n]))
        # Side by side in each round, the figure the goals are set in.
        for n in ("sed -i", "cp+fsync+mv+dirfsync", "durable copy (limit)", *others):
            per_round = [c / t for c, t in zip(times["cfgset"], times[n])]
            print(f"{size_name:>9} cfgset / {n}: {statistics.median(per_round):.2f}"
                  f" ({min(per_round):.2f}-{max(per_round):.2f} over the rounds)")
        # A run with nothing to change against one that changes; several
        # settings in one run against as many runs and against one sed -i.
        for mine, other in (("cfgset, value there", "cfgset"), ("cfgset --set, 8 keys", "cfgset, 8 runs"),
                            ("cfgset --set, 8 keys", "sed -i, 8 expressions")):
            per_round = [c / t for c, t in zip(times[mine], times[other])]
            print(f"{size_name:>9} {mine} / {other}: {statistics.median(per_round):.2f}"
                  f" ({min(per_round):.2f}-{max(per_round):.2f} over the rounds)")
        return size, {n: (statistics.median(times[n]), statistics.median(ratios[n]), peaks[n]) for n in names}
    finally:
        shutil.rmtree(work)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cfgset", default=os.path.join(os.path.dirname(__file__), "..", "build", "cfgset"))
    p.add_argument("--sizes", default="typical,1mb,200mb,rare200mb,line10mb")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--runs", type=int, default=0, help="runs per command and round (default: by size)")
    p.add_argument("--dir", default=None, help="where to put the files (default: the temporary directory)")
    p.add_argument("--also", action="append", default=[], metavar="NAME=BINARY",
                   help="another build to time beside cfgset, an earlier one, say")
    p.add_argument("--generate", nargs=2, metavar=("SIZE", "FILE"),
                   help="only write the file of that size, for a profiler say")
    a = p.parse_args()
    if a.generate:
        generate(a.generate[1], a.generate[0])
        return
    cfgset = os.path.abspath(a.cfgset)
    others = dict(x.split("=", 1) for x in a.also)
    tools = tempfile.mkdtemp(prefix="cfgset-bench-tools-")
    limit = build_limit(tools)
    default_runs = {"typical": 100, "1mb": 30, "200mb": 3, "line10mb": 5, "rare16mb": 10, "rare200mb": 3,
                    "key1pct200mb": 3, "key99pct200mb": 3}
    results = {}
    print(f"cfgset {cfgset}; {a.rounds} rounds; ratios are medians of per-round ratios to cp+mv")
    print(f"{'size':>9} {'bytes':>11} {'command':>22} {'median ms':>10} {'ratio':>7} {'peak KiB':>9}")
    for size_name in a.sizes.split(","):
        runs = a.runs or default_runs[size_name]
        size, res = measure(size_name, cfgset, a.rounds, runs, max(1, runs // 10), a.dir, limit, others)
        results[size_name] = res
        for n, (t, ratio, peak) in res.items():
            print(f"{size_name:>9} {size:>11} {n:>22} {t * 1000:>10.2f} {ratio:>7.2f} {peak:>9}")
        c, s = res["cfgset"], res["sed -i"]
        print(f"{size_name:>9} cfgset / sed -i = {c[1] / s[1]:.2f};"
              f" cfgset / cp+fsync+mv+dirfsync = {c[1] / res['cp+fsync+mv+dirfsync'][1]:.2f};"
              f" cfgset / durable copy (limit) = {c[1] / res['durable copy (limit)'][1]:.2f}")
        sys.stdout.flush()
    if all(k in results for k in ("typical", "1mb", "200mb")):
        start = results["typical"]["cfgset"][0]
        grow = (results["200mb"]["cfgset"][0] - start) / (200 * (results["1mb"]["cfgset"][0] - start))
        print(f"linearity: (t200MB - t_typical) / (200 * (t1MB - t_typical)) = {grow:.2f}")
    shutil.rmtree(tools)


if __name__ == "__main__":
    main()
