#!/usr/bin/env python3
"""Power cuts on a real kernel: a virtual machine updates config.dat in a
loop with cfgset and is killed at a random instant, as a power cut would
stop a machine; its page cache and unsubmitted writes are lost with it.
The host then repairs the file system and reads config.dat back.

Every cut is classed: ok (a whole version of the file, at least the last
one cfgset acknowledged), lost (a whole version older than that), torn
(a mix of versions, or anything else), empty, zeros (the right size, every
byte NUL), missing, boot failed.  The tool must give only ok; a control
build without the fsync of config.$$$ must not, or the harness is not
cutting where it matters.

    powercut.py --cfgset BIN [--control BIN] [--cuts N] [--control-cuts N]
                [--options defaults,noauto_da_alloc,data=writeback]
                [--sed-cuts N] [--jobs N]
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from guest import (BASE_MODULES, end_all, initramfs, kernel_and_modules, module_files, qemu_command,
                   start_qemu, stop_qemu, template, uncompressed_kernel)

BOOT_TIMEOUT = 120


def classify(content, last_done):
    if content is None:
        return "missing"
    if len(content) == 0:
        return "empty"
    if content.count(0) == len(content):
        return "zeros"
    m = re.search(rb'support = "(V\d+)"', content)
    if not m or content != template(m.group(1).decode()):
        return "torn"
    version = int(m.group(1)[1:])
    return "ok" if version >= last_done else "lost"


# --- the guest ------------------------------------------------------------

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in /modules/*.ko; do insmod "$m" 2>/dev/null; done
opts=$(sed -n 's/.*powercut.opts=\([^ ]*\).*/\1/p' /proc/cmdline)
writer=$(sed -n 's/.*powercut.writer=\([^ ]*\).*/\1/p' /proc/cmdline)
for i in $(seq 1 50); do [ -b /dev/vda ] && break; sleep 0.1; done
mount -t ext4 -o "$opts" /dev/vda /mnt || { echo "MOUNT FAILED"; poweroff -f; }
echo START
n=1
while :; do
    if [ "$writer" = sed ]; then
        sed -i "s/^support = \"V[0-9]*\"/support = \"V$n\"/" /mnt/config.dat && echo "DONE $n"
    else
        /cfgset /mnt support "V$n" && echo "DONE $n"
    fi
    n=$((n + 1))
done
"""


def make_image(path, work):
    root = os.path.join(work, "root")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "config.dat"), "wb") as f:
        f.write(template("V0"))
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext4", "-d", root, path, "64M"], check=True,
                   capture_output=True)


# --- one cut --------------------------------------------------------------

def kvm_works(guest, work):
    """KVM when /dev/kvm is there and boots the guest in seconds; some
    machines offer it through a nesting so slow it never gets there."""
    if os.environ.get("CFGSET_POWERCUT_ACCEL") in ("tcg", "kvm"):
        return os.environ["CFGSET_POWERCUT_ACCEL"] == "kvm"
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return False
    cls, _ = one_cut(guest, "cfgset", "defaults", 0, work, True, boot_timeout=15, window=(0.1, 0.2))
    return cls != "boot failed"


def read_back(image):
    subprocess.run(["e2fsck", "-fy", image], capture_output=True)
    out = subprocess.run(["debugfs", "-R", "cat /config.dat", image], capture_output=True)
    if b"File not found" in out.stderr:
        return None
    return out.stdout


def one_cut(guest, writer, opts, seed, work, kvm, boot_timeout=BOOT_TIMEOUT, window=(0.3, 12.0)):
    rng = random.Random(seed)
    image = os.path.join(work, f"cut{seed}.img")
    shutil.copyfile(guest["image"], image)
    log = os.path.join(work, f"cut{seed}.log")
    cmd = qemu_command(guest["kernel"], guest["initrd"], f"powercut.opts={opts} powercut.writer={writer}",
                       [image], log, kvm)
    proc = start_qemu(cmd)
    try:
        deadline = time.monotonic() + boot_timeout
        while b"START" not in read_log(log):
            if time.monotonic() > deadline or proc.poll() is not None:
                return "boot failed", 0
            time.sleep(0.05)
        # Past ext4's five-second journal commit, where unsynced writers
        # show the worst.
        time.sleep(rng.uniform(*window))
    finally:
        stop_qemu(proc)
    done = [int(n) for n in re.findall(rb"DONE (\d+)", read_log(log))]
    content = read_back(image)
    os.remove(image)
    return classify(content, max(done, default=0)), max(done, default=0)


def read_log(path):
    try:
        return open(path, "rb").read()
    except FileNotFoundError:
        return b""


def build_guest(cfgset, work):
    kernel, release, moddir = kernel_and_modules()
    guest = {"kernel": uncompressed_kernel(kernel, work), "initrd": os.path.join(work, "initrd"),
             "image": os.path.join(work, "base.img")}
    initramfs(guest["initrd"], INIT, {"cfgset": cfgset}, module_files(moddir, BASE_MODULES))
    make_image(guest["image"], work)
    return guest


def run_row(name, cfgset, writer, opts, cuts, jobs, accel, seed0):
    work = tempfile.mkdtemp(prefix="cfgset-powercut-")
    try:
        guest = build_guest(cfgset, work)
        if accel[0] is None:
            accel[0] = kvm_works(guest, work)
        kvm = accel[0]
        start = time.monotonic()
        with ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda s: one_cut(guest, writer, opts, s, work, kvm),
                                    range(seed0, seed0 + cuts)))
        took = time.monotonic() - start
    finally:
        shutil.rmtree(work, ignore_errors=True)
    counts = {}
    for cls, _ in results:
        counts[cls] = counts.get(cls, 0) + 1
    summary = ", ".join(f"{n} {c}" for c, n in sorted(counts.items(), key=lambda x: -x[1]))
    at_once = max(1, min(jobs, cuts))
    print(f"{name:>28} {opts:>16}: {cuts} cuts, {summary}; {took / max(cuts, 1) * at_once:.1f} s a cut"
          f" ({'KVM' if kvm else 'TCG'}, {at_once} at once)", flush=True)
    return counts


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cfgset", required=True)
    p.add_argument("--control", help="cfgset built without the fsync of config.$$$")
    p.add_argument("--cuts", type=int, default=int(os.environ.get("CFGSET_POWERCUTS", "20")))
    p.add_argument("--control-cuts", type=int, default=12)
    p.add_argument("--sed-cuts", type=int, default=0)
    p.add_argument("--options", default="defaults,noauto_da_alloc,data=writeback")
    p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = p.parse_args()
    for tool in ("qemu-system-x86_64", "busybox", "mke2fs", "e2fsck", "debugfs"):
        if shutil.which(tool) is None:
            sys.exit(f"powercut: {tool} is not installed (scripts/deps powercut)")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, end_all)
    accel = [None]  # KVM or not, found out with the first guest
    failed = False
    seed = 1
    for opts in a.options.split(","):
        counts = run_row("cfgset", os.path.abspath(a.cfgset), "cfgset", opts, a.cuts, a.jobs, accel, seed)
        seed += a.cuts
        if set(counts) != {"ok"}:
            print(f"FAIL: cfgset did not come through every cut on {opts}")
            failed = True
    if a.control:
        counts = run_row("cfgset without fsync (control)", os.path.abspath(a.control), "cfgset",
                         "noauto_da_alloc", a.control_cuts, a.jobs, accel, seed)
        seed += a.control_cuts
        if set(counts) == {"ok"}:
            print("FAIL: the control came through every cut: the harness is not cutting where it matters")
            failed = True
    if a.sed_cuts:
        run_row("sed -i", os.path.abspath(a.cfgset), "sed", "defaults", a.sed_cuts, a.jobs, accel, seed)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
