"""The virtual machine both power-cut tests boot: Debian's kernel, its
modules and busybox in an initramfs with an init of the test's own, the
binaries it runs (with their shared libraries), and config.dat's versions.

    kernel, release, moddir = kernel_and_modules()
    vmlinux = uncompressed_kernel(kernel, work)
    initramfs(path, init, {"cfgset": "build/cfgset"}, module_files(moddir, names))
    qemu_command(vmlinux, initrd, append, drives, serial_log, kvm)
"""
import glob
import lzma
import os
import re
import shutil
import signal
import subprocess
import sys
import threading

# ext4 asks the crypto layer for crc32c, which the guest has no modprobe
# to load on demand.
BASE_MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4"]


def template(value, support_lines=400, filler_lines=40000):
    """The config.dat of version value: support lines spread through
    filler, so that a file mixed from blocks of two versions shows."""
    out = []
    every = filler_lines // support_lines
    for i in range(filler_lines):
        if i % every == 0:
            out.append(b'support = "%s"  ; line %d\r\n' % (value.encode(), i))
        out.append(b"; filler line %06d of text to give the file some size\r\n" % i)
    return b"".join(out)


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


def module_files(moddir, names):
    """The files of the modules names and of those they need, each after
    the ones it needs, as modules.dep lists them; a name the file does not
    list is built into the kernel."""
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

    for m in names:
        if m.replace("-", "_") in by_name:
            add(by_name[m.replace("-", "_")])
    return [os.path.join(moddir, p) for p in order]


def cpio_entry(name, data=b"", mode=0o100644):
    name_b = name.encode() + b"\0"
    header = b"070701" + b"".join(b"%08x" % v for v in (
        0, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_b), 0))
    pad = lambda n: b"\0" * ((4 - n % 4) % 4)
    return header + name_b + pad(len(header) + len(name_b)) + data + pad(len(data))


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return re.findall(r"(/\S+\.so[.\d]*)", out)


def initramfs(path, init, binaries, modules):
    """An initramfs of busybox, init, each binaries[name] as /name with
    the libraries it links, and the modules as /modules/NN.ko in the order
    to load them."""
    dirs = ("bin", "dev", "proc", "sys", "mnt", "tmp", "modules", "lib64", "lib", "lib/x86_64-linux-gnu")
    entries = [cpio_entry(d, mode=0o040755) for d in dirs]
    entries.append(cpio_entry("init", init.encode(), 0o100755))
    entries.append(cpio_entry("bin/busybox", open(shutil.which("busybox"), "rb").read(), 0o100755))
    libs = set()
    for name, binary in binaries.items():
        entries.append(cpio_entry(name, open(binary, "rb").read(), 0o100755))
        libs.update(shared_libraries(binary))
    for lib in sorted(libs):
        entries.append(cpio_entry(lib.lstrip("/"), open(os.path.realpath(lib), "rb").read(), 0o100755))
    for i, m in enumerate(modules):
        data = open(m, "rb").read()
        if m.endswith(".xz"):
            data = lzma.decompress(data)
        entries.append(cpio_entry(f"modules/{i:02d}.ko", data))
    entries.append(cpio_entry("TRAILER!!!"))
    with open(path, "wb") as f:
        f.write(b"".join(entries))


def qemu_command(kernel, initrd, append, drives, serial_log, kvm, memory=256):
    cmd = ["qemu-system-x86_64", "-m", str(memory), "-nographic", "-no-reboot", "-nodefaults",
           "-serial", f"file:{serial_log}", "-kernel", kernel, "-initrd", initrd,
           "-append", f"console=ttyS0 quiet panic=-1 {append}"]
    for d in drives:
        cmd += ["-drive", f"file={d},format=raw,if=virtio,cache=writeback"]
    cmd += ["-enable-kvm", "-cpu", "host"] if kvm else ["-accel", "tcg"]
    return cmd


# Every qemu started and not yet ended, so that none outlives the test,
# however the test ends.
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def start_qemu(cmd):
    with RUNNING_LOCK:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        RUNNING.add(proc.pid)
    return proc


def stop_qemu(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    with RUNNING_LOCK:
        RUNNING.discard(proc.pid)


def end_all(*_):
    with RUNNING_LOCK:
        for pid in RUNNING:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    os._exit(1)
