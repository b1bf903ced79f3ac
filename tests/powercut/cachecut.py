#!/usr/bin/env python3
"""Power cuts on a disk with a volatile write cache: a virtual machine
records every write, flush and FUA of a series of updates of config.dat
(recording.py), and the host rebuilds the disk at every state the cache
could have left it in and checks config.dat there (cachecheck.py).

Writers: cfgset; the control build without the sync of config.$$$;
`sed -i`; a writer that overwrites the live file in place and fsyncs it.
Each runs alone and with another program fsyncing a second file after
each update.  cfgset must give no bad state and lose no update it
acknowledged; each control must be caught somewhere, or the simulation
is not testing where it matters.

    cachecut.py --cfgset BIN [--control BIN] [--fs ext4:defaults,xfs,...]
                [--logs N] [--updates N] [--small N] [--subsets N] [--torn N]
                [--jobs N] [--seed N] [--controls-alone]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import cachecheck
import guest
import recording

FILESYSTEMS = "ext4:defaults,ext4:noauto_da_alloc,ext4:data=writeback,xfs,btrfs"
CONTROLS = ("control", "sed", "overwrite")
MODULES = guest.BASE_MODULES + ["dm-mod", "dm-log-writes", "xfs", "btrfs"]
TOOLS = {"ext4": ["mkfs.ext4", "e2fsck", "debugfs"], "xfs": ["mkfs.xfs", "xfs_repair"],
         "btrfs": ["mkfs.btrfs", "btrfs"]}
SUPPORT_LINES, FILLER_LINES = 40, 4000  # 220 KB: 54 blocks of 4 KiB


def build_guest(binaries, work):
    kernel, _, moddir = guest.kernel_and_modules()
    g = {"kernel": guest.uncompressed_kernel(kernel, work), "initrd": os.path.join(work, "initrd")}
    guest.initramfs(g["initrd"], recording.INIT, binaries, guest.module_files(moddir, MODULES))
    return g


def kvm_works(g, work):
    """KVM when /dev/kvm is there and a guest gets through a recording of
    nothing in seconds; some machines nest it too slowly for that."""
    if os.environ.get("CFGSET_POWERCUT_ACCEL") in ("tcg", "kvm"):
        return os.environ["CFGSET_POWERCUT_ACCEL"] == "kvm"
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return False
    probe = tempfile.mkdtemp(dir=work)
    recs, _ = recording.record(g, [("sed", False)], "ext4", "defaults", 0, b"", probe, True, timeout=30)
    shutil.rmtree(probe, ignore_errors=True)
    return recs is not None


def host_mounts(fs, work):
    """Whether this host can make fs on a file and mount it on a loop
    device, as the checks of its states do."""
    try:
        recording.base_image(fs, os.path.join(work, f"probe.{fs}"), b"")
        return True
    except subprocess.CalledProcessError:
        return False
    finally:
        if os.path.exists(os.path.join(work, f"probe.{fs}")):
            os.remove(os.path.join(work, f"probe.{fs}"))


def configs(wanted, work):
    """[(name, fs, mount options)], less the file systems this host
    cannot make or check."""
    out, usable = [], {}
    for item in wanted.split(","):
        fs, _, opts = item.partition(":")
        missing = [t for t in TOOLS[fs] if shutil.which(t) is None]
        if missing:
            print(f"cachecut: {fs} skipped: no {', '.join(missing)} (scripts/deps powercut)")
            continue
        if fs not in usable:
            usable[fs] = fs == "ext4" or host_mounts(fs, work)
            if not usable[fs]:
                print(f"cachecut: {fs} skipped: this host cannot mount it on a loop device")
        if usable[fs]:
            out.append((item, fs, opts or "defaults"))
    return out


def boot(g, runs, cfg, updates, content, work, kvm):
    name, fs, opts = cfg
    recs, text = recording.record(g, runs, fs, opts, updates, content, work, kvm)
    if recs is None:
        print(f"cachecut: the guest did not finish recording on {name}:\n{text[-2000:]}", flush=True)
    return recs


def check_one(job, a, versions):
    cfg, rec, seed = job
    try:
        t = cachecheck.check(rec, cfg[1], versions, seed, a.small, a.subsets, a.torn)
    except (OSError, subprocess.CalledProcessError, ValueError) as e:
        print(f"cachecut: checking {rec.writer} on {cfg[0]} failed: {e}", flush=True)
        t = cachecheck.Tally(errors=1)
    print(f"cachecut: {rec.writer}{' + fsync' if rec.other else ''} on {cfg[0]}: {t.states} states,"
          f" {t.bad} bad, {t.lost} lost", flush=True)
    return t


def cell(t):
    classes = ", ".join(f"{n} {c}" for c, n in t.classes.most_common())
    out = f"{t.states} states: {classes}"
    if t.lost:
        out += f"; **{t.lost} lost after exit 0**"
    if t.bad:
        out += f" ({t.bad_between} of the {t.bad} bad only between flushes)"
    if t.unclean:
        out += f"; fsck: {t.unclean} damaged"
    if not t.replay_matches:
        out += "; REPLAY DIFFERS"
    if t.errors:
        out += f"; {t.errors} recordings not checked"
    return out


def table(results, cfgs, rows):
    lines = ["| writer | " + " | ".join(c[0].replace(":", " ") for c in cfgs) + " |",
             "|---" * (len(cfgs) + 1) + "|"]
    for w, o in rows:
        label = w + (" + fsync of another file" if o else "")
        lines.append(f"| {label} | " + " | ".join(cell(results[(w, o, c[0])]) if (w, o, c[0]) in results
                                                  else "" for c in cfgs) + " |")
    return "\n".join(lines)


def verdict(results, writers):
    failed = False
    for (w, o, c), t in sorted(results.items()):
        if t.errors:
            print(f"FAIL: {w} on {c}: the check of a recording did not finish")
            failed = True
        if not t.replay_matches:
            print(f"FAIL: replaying the whole log of {w} on {c} does not give the disk the guest left")
            failed = True
        if w == "cfgset" and (t.bad or t.unclean):
            print(f"FAIL: cfgset{' + fsync' if o else ''} on {c}: {'; '.join(t.examples)}")
            failed = True
    for w in writers:
        if w in CONTROLS and not any(t.bad for (x, _, _), t in results.items() if x == w):
            print(f"FAIL: the control {w} came through every state: the replay is not cutting where it matters")
            failed = True
    return failed


def run(a, cfgs, binaries, work):
    g = build_guest(binaries, work)
    kvm = kvm_works(g, work)
    rows = [(w, o) for w in a.writers for o in (False, True)
            if not (o and a.controls_alone and w in CONTROLS)]
    content = guest.template("V0", SUPPORT_LINES, FILLER_LINES)
    versions = {n: guest.template(f"V{n}", SUPPORT_LINES, FILLER_LINES) for n in range(a.updates + 1)}
    boots = [(cfg, tempfile.mkdtemp(dir=work)) for cfg in cfgs for _ in range(a.logs)]
    start = time.monotonic()
    with ThreadPoolExecutor(a.jobs) as pool:
        recorded = list(pool.map(lambda b: boot(g, rows, b[0], a.updates, content, b[1], kvm), boots))
    took_boot = time.monotonic() - start
    if any(r is None for r in recorded):
        return True, ""
    jobs = [(cfg, rec, a.seed + 1000 * i + j) for i, ((cfg, _), recs) in enumerate(zip(boots, recorded))
            for j, rec in enumerate(recs)]
    with ThreadPoolExecutor(a.jobs) as pool:
        tallies = list(pool.map(lambda j: check_one(j, a, versions), jobs))
    results = {}
    for (cfg, rec, _), t in zip(jobs, tallies):
        results.setdefault((rec.writer, rec.other, cfg[0]), cachecheck.Tally()).add(t)
    print(f"cachecut: {len(boots)} boots ({'KVM' if kvm else 'TCG'}) in {took_boot:.0f} s, "
          f"{sum(t.states for t in tallies)} states checked in {time.monotonic() - start - took_boot:.0f} s,"
          f" {a.jobs} at once", flush=True)
    return verdict(results, a.writers), table(results, cfgs, rows)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cfgset", required=True)
    p.add_argument("--control", help="cfgset built without the sync of config.$$$")
    p.add_argument("--fs", default=FILESYSTEMS)
    p.add_argument("--logs", type=int, default=1, help="recordings of each run")
    p.add_argument("--updates", type=int, default=10)
    p.add_argument("--small", type=int, default=5, help="batches of up to this many writes: every subset")
    p.add_argument("--subsets", type=int, default=16, help="random subsets of a larger batch")
    p.add_argument("--torn", type=int, default=16, help="random subsets of a batch's 4 KiB pieces")
    p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--controls-alone", action="store_true",
                   help="the controls only without the second program fsyncing")
    a = p.parse_args()
    for tool in ("qemu-system-x86_64", "busybox", "dmsetup", "losetup"):
        if shutil.which(tool) is None:
            sys.exit(f"cachecut: {tool} is not installed (scripts/deps powercut)")
    if os.geteuid() != 0:
        sys.exit("cachecut: run as root: the host mounts the states of xfs and btrfs on loop devices")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, guest.end_all)
    binaries = {"cfgset": os.path.abspath(a.cfgset), "bin/dmsetup": shutil.which("dmsetup")}
    a.writers = ["cfgset", "sed", "overwrite"]
    if a.control:
        binaries["control"] = os.path.abspath(a.control)
        a.writers.insert(1, "control")
    work = tempfile.mkdtemp(prefix="cfgset-cachecut-")
    try:
        failed, text = run(a, configs(a.fs, work), binaries, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(text)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
