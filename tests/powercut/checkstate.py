"""Reads config.dat back from an image of a disk after a power cut, as
the next boot would find it, and checks the file system.

    content, fsck_ok = read_back(fs, image, workdir)
        content: the bytes of /config.dat, None when there is none
    version_of(content, versions) -> int, or "missing", "empty", "zeros", "torn"

ext4 is read without mounting: e2fsck replays its journal, debugfs reads
the file.  xfs and btrfs are mounted on a loop device, read-only but with
the log replayed as at a mount after a crash (the image is a copy: the
replay writes to it), then unmounted and checked.
"""
import os
import re
import subprocess
import time

FSCK = {
    "ext4": ["e2fsck", "-fn"],
    "xfs": ["xfs_repair", "-n"],
    "btrfs": ["btrfs", "check", "--readonly"],
}


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def read_ext4(image):
    run(["e2fsck", "-E", "journal_only", "-y", image])
    out = run(["debugfs", "-R", "cat /config.dat", image])
    if b"File not found" in out.stderr:
        return None
    return out.stdout


def insist(cmd, tries=20):
    """cmd, again while it fails: a probe of the host's own (udev, blkid)
    may hold a loop device or a mount for a moment."""
    for _ in range(tries - 1):
        if run(cmd).returncode == 0:
            return
        time.sleep(0.25)
    run(cmd, check=True)


def read_mounted(fs, image, mnt):
    loop = run(["losetup", "-f", "--show", image], text=True, check=True).stdout.strip()
    try:
        opts = "ro,nouuid" if fs == "xfs" else "ro"
        mounted = run(["mount", "-t", fs, "-o", opts, loop, mnt])
        if mounted.returncode != 0:
            return b"", False  # no file system to read: counted as a failed fsck
        try:
            with open(os.path.join(mnt, "config.dat"), "rb") as f:
                return f.read(), True
        except FileNotFoundError:
            return None, True
        finally:
            insist(["umount", mnt])
    finally:
        if fs == "btrfs":
            run(["btrfs", "device", "scan", "--forget", loop])
        insist(["losetup", "-d", loop])


def read_back(fs, image, workdir):
    """config.dat's content after the crash, and whether fsck found the
    file system clean."""
    if fs == "ext4":
        content, mounted = read_ext4(image), True
    else:
        mnt = os.path.join(workdir, "mnt")
        os.makedirs(mnt, exist_ok=True)
        content, mounted = read_mounted(fs, image, mnt)
    clean = mounted and run(FSCK[fs] + [image]).returncode == 0
    return content, clean


def version_of(content, versions):
    """The version whose whole text content is; versions maps a version
    number to its text."""
    if content is None:
        return "missing"
    if len(content) == 0:
        return "empty"
    if content.count(0) == len(content):
        return "zeros"
    m = re.search(rb'support = "V(\d+)"', content)
    if not m or versions.get(int(m.group(1))) != content:
        return "torn"
    return int(m.group(1))
