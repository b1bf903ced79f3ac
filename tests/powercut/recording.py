"""Records, in a virtual machine, every write, flush and FUA a series of
updates of config.dat sends to the disk: the log-writes device-mapper
target stacked over the disk, a second disk as its log.

One boot records every run asked for, each on a pair of disks of its own
(vda and vdb for the first, vdc and vdd for the next, ...): the file
system made on the host with config.dat at version 0, then for n in
1..updates a mark start-n in the log, the writer making version n, a mark
done-n when it exited 0, and, in the runs with a second program, another
file written and fsynced.

    base_image(fs, path, content)
    record(guest, runs, fs, opts, updates, content, work, kvm) -> ([Recording] or None, console)
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass

from guest import qemu_command, start_qemu, stop_qemu

SIZES = {"ext4": "64M", "xfs": "300M", "btrfs": "256M"}
MKFS = {"xfs": ["mkfs.xfs", "-q", "-f"], "btrfs": ["mkfs.btrfs", "-q", "-f"]}
LOG_SIZE = 512 << 20
TIMEOUT = 900

# Each writer makes version $n of /mnt/config.dat and exits 0 when done.
INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin DM_DISABLE_UDEV=1
mount -t proc proc /proc
mount -t devtmpfs dev /dev
mount -t sysfs sys /sys
for m in /modules/*.ko; do insmod "$m" 2>/dev/null; done
arg() { sed -n "s/.*cachecut\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
fs=$(arg fs); opts=$(arg opts); updates=$(arg updates); runs=$(arg runs | tr , ' ')
set -- $runs
last=$(echo abcdefghijklmnopqrstuvwxyz | cut -c$((2 * $#)))
for i in $(seq 1 100); do [ -b /dev/vd$last ] && break; sleep 0.1; done
new() { sed "s/^support = \"V[0-9]*\"/support = \"V$1\"/" /mnt/config.dat; }
update() {
    case $1 in
    cfgset|control) /$1 /mnt support "V$2" ;;
    sed) sed -i "s/^support = \"V[0-9]*\"/support = \"V$2\"/" /mnt/config.dat ;;
    overwrite) new "$2" >/tmp/new && dd if=/tmp/new of=/mnt/config.dat bs=64k conv=notrunc,fsync 2>/dev/null ;;
    esac
}
mark() { dmsetup message lw 0 mark "$1"; }
echo START
i=0
for run in $runs; do
    writer=${run%:*}; other=${run#*:}
    data=vd$(echo abcdefghijklmnopqrstuvwxyz | cut -c$((2 * i + 1)))
    log=vd$(echo abcdefghijklmnopqrstuvwxyz | cut -c$((2 * i + 2)))
    dmsetup create lw --table "0 $(cat /sys/block/$data/size) log-writes /dev/$data /dev/$log" &&
        mount -t "$fs" -o "$opts" /dev/mapper/lw /mnt || { echo "FAILED $i"; poweroff -f; }
    n=1
    while [ $n -le "$updates" ]; do
        mark start-$n
        update "$writer" $n && mark done-$n
        [ "$other" = 1 ] && echo "other $n" | dd of=/mnt/other.dat conv=fsync 2>/dev/null
        n=$((n + 1))
    done
    umount /mnt && dmsetup remove lw || { echo "FAILED $i"; poweroff -f; }
    echo "RECORDED $i"
    i=$((i + 1))
done
sync
echo FINISHED
poweroff -f
"""


@dataclass
class Recording:
    writer: str
    other: bool
    base: str    # the disk before the recording
    final: str   # the disk the guest left
    log: str


def base_image(fs, path, content):
    """A new file system (of its own id) holding config.dat, made on the
    host: by mke2fs for ext4, else filled through a loop mount."""
    subprocess.run(["truncate", "-s", SIZES[fs], path], check=True)
    if fs == "ext4":
        root = tempfile.mkdtemp(prefix="cfgset-cachecut-root-")
        try:
            with open(os.path.join(root, "config.dat"), "wb") as f:
                f.write(content)
            subprocess.run(["mke2fs", "-q", "-F", "-t", "ext4", "-d", root, path], check=True,
                           capture_output=True)
        finally:
            shutil.rmtree(root)
        return
    subprocess.run(MKFS[fs] + [path], check=True, capture_output=True)
    loop = subprocess.run(["losetup", "-f", "--show", path], check=True, capture_output=True,
                          text=True).stdout.strip()
    mnt = tempfile.mkdtemp(prefix="cfgset-cachecut-mnt-")
    try:
        subprocess.run(["mount", "-t", fs, loop, mnt], check=True, capture_output=True)
        try:
            with open(os.path.join(mnt, "config.dat"), "wb") as f:
                f.write(content)
        finally:
            subprocess.run(["umount", mnt], check=True)
    finally:
        if fs == "btrfs":
            subprocess.run(["btrfs", "device", "scan", "--forget", loop], capture_output=True)
        subprocess.run(["losetup", "-d", loop], check=True)
        os.rmdir(mnt)


def disks(runs, fs, content, work):
    out = []
    for i, (writer, other) in enumerate(runs):
        r = Recording(writer, other, *(os.path.join(work, f"{i}.{n}") for n in ("base", "final", "log")))
        base_image(fs, r.base, content)
        subprocess.run(["cp", "--sparse=always", r.base, r.final], check=True)
        with open(r.log, "wb") as f:
            f.truncate(LOG_SIZE)
        out.append(r)
    return out


def wait_for(serial, proc, deadline):
    while True:
        text = read_text(serial)
        if "FINISHED" in text or "FAILED" in text:
            return text
        if time.monotonic() > deadline or proc.poll() is not None:
            return text
        time.sleep(0.2)


def read_text(path):
    try:
        return open(path, "rb").read().decode(errors="replace")
    except FileNotFoundError:
        return ""


def record(guest, runs, fs, opts, updates, content, work, kvm, timeout=TIMEOUT):
    """The recordings of runs, [(writer, other)], or None and the serial
    console's text when the guest did not finish them."""
    recs = disks(runs, fs, content, work)
    serial = os.path.join(work, "serial.log")
    listed = ",".join(f"{w}:{int(o)}" for w, o in runs)
    cmd = qemu_command(guest["kernel"], guest["initrd"],
                       f"cachecut.fs={fs} cachecut.opts={opts} cachecut.updates={updates} cachecut.runs={listed}",
                       [p for r in recs for p in (r.final, r.log)], serial, kvm, memory=512)
    proc = start_qemu(cmd)
    try:
        text = wait_for(serial, proc, time.monotonic() + timeout)
        if "FINISHED" in text:
            proc.wait(timeout=60)  # the guest powers off: qemu has written everything
    except subprocess.TimeoutExpired:
        pass
    finally:
        stop_qemu(proc)
    done = {int(i) for i in re.findall(r"RECORDED (\d+)", text)}
    if done != set(range(len(runs))):
        return None, text
    return recs, text
