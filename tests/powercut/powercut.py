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
import glob
import lzma
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

SUPPORT_LINES = 400
FILLER_LINES = 40000
BOOT_TIMEOUT = 120
# ext4 asks the crypto layer for crc32c, which the guest has no modprobe
# to load on demand.
MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4"]


def template(value):
    """The config.dat of version value: many support lines spread through
    a few MB, so that a file mixed from blocks of two versions shows."""
    out = []
    every = FILLER_LINES // SUPPORT_LINES
    for i in range(FILLER_LINES):
        if i % every == 0:
            out.append(b'support = "%s"  ; line %d\r\n' % (value.encode(), i))
        out.append(b"; filler line %06d of text to give the file some size\r\n" % i)
    return b"".join(out)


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

def kernel_and_modules():
    kernels = sorted(glob.glob("/boot/vmlinuz-*"))
    if not kernels:
        sys.exit("powercut: no /boot/vmlinuz-*; install linux-image-amd64")
    kernel = kernels[-1]
    release = kernel.split("vmlinuz-", 1)[1]
    return kernel, release, f"/lib/modules/{release}"


def uncompressed_kernel(kernel, work):
    """The kernel's xz payload unpacked, for an ELF boot: under software
    emulation this boots in half the time of the compressed image."""
    data = open(kernel, "rb").read()
    at = data.find(b"\xfd7zXZ\x00")
    if at < 0:
        return kernel
    try:
        elf = lzma.LZMADecompressor().decompress(data[at:])
    except lzma.LZMAError:
        return kernel
    if not elf.startswith(b"\x7fELF"):
        return kernel
    path = os.path.join(work, "vmlinux")
    with open(path, "wb") as f:
        f.write(elf)
    return path


def module_files(moddir):
    deps = {}
    for line in open(os.path.join(moddir, "modules.dep")):
        name, _, rest = line.partition(":")
        deps[name] = rest.split()
    by_name = {os.path.basename(p).split(".ko")[0].replace("-", "_"): p for p in deps}
    order, seen = [], set()

    def add(path):
        if path in seen:
            return
        seen.add(path)
        for d in deps.get(path, []):
            add(d)
        order.append(path)

    for m in MODULES:
        if m in by_name:
            add(by_name[m])  # else built into this kernel
    return [os.path.join(moddir, p) for p in order]


def cpio_entry(name, data=b"", mode=0o100644):
    name_b = name.encode() + b"\0"
    header = b"070701" + b"".join(b"%08x" % v for v in (
        0, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_b), 0))
    pad = lambda n: b"\0" * ((4 - n % 4) % 4)
    return header + name_b + pad(len(header) + len(name_b)) + data + pad(len(data))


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


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return re.findall(r"(/\S+\.so[.\d]*)", out)


def initramfs(path, cfgset, modules):
    entries = [cpio_entry(d, mode=0o040755) for d in ("bin", "dev", "proc", "mnt", "modules", "lib64",
                                                      "lib", "lib/x86_64-linux-gnu")]
    entries.append(cpio_entry("init", INIT.encode(), 0o100755))
    entries.append(cpio_entry("bin/busybox", open(shutil.which("busybox"), "rb").read(), 0o100755))
    entries.append(cpio_entry("cfgset", open(cfgset, "rb").read(), 0o100755))
    for lib in shared_libraries(cfgset):
        entries.append(cpio_entry(lib.lstrip("/"), open(os.path.realpath(lib), "rb").read(), 0o100755))
    for i, m in enumerate(modules):
        data = open(m, "rb").read()
        if m.endswith(".xz"):
            data = lzma.decompress(data)
        entries.append(cpio_entry(f"modules/{i:02d}.ko", data))
    entries.append(cpio_entry("TRAILER!!!"))
    with open(path, "wb") as f:
        f.write(b"".join(entries))


def make_image(path, work):
    root = os.path.join(work, "root")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "config.dat"), "wb") as f:
        f.write(template("V0"))
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext4", "-d", root, path, "64M"], check=True,
                   capture_output=True)


# --- one cut --------------------------------------------------------------

# Every qemu started and not yet ended, so that none outlives the test,
# however the test ends.
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def end_all(*_):
    with RUNNING_LOCK:
        for pid in RUNNING:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    os._exit(1)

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
    cmd = ["qemu-system-x86_64", "-m", "256", "-nographic", "-no-reboot", "-nodefaults",
           "-serial", f"file:{log}", "-kernel", guest["kernel"], "-initrd", guest["initrd"],
           "-append", f"console=ttyS0 quiet panic=-1 powercut.opts={opts} powercut.writer={writer}",
           "-drive", f"file={image},format=raw,if=virtio,cache=writeback"]
    cmd += ["-enable-kvm", "-cpu", "host"] if kvm else ["-accel", "tcg"]
    with RUNNING_LOCK:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        RUNNING.add(proc.pid)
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
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        with RUNNING_LOCK:
            RUNNING.discard(proc.pid)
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
    initramfs(guest["initrd"], cfgset, module_files(moddir))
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
