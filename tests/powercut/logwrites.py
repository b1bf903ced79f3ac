"""A reader of the log the kernel's log-writes device-mapper target keeps,
and the replay of its entries onto a copy of the disk it logged.

The log device holds, in units of the logged disk's sector size S:

    sector 0       the super block: magic, version, nr_entries (u64 each),
                   sectorsize (u32), little-endian
    sector 1...    one entry after another: a sector whose first 32 bytes
                   are sector, nr_sectors, flags, data_len (u64 each), for
                   a mark followed by the mark's text in that sector; for a
                   write, nr_sectors sectors of data right after it (none
                   for a discard, whose nr_sectors is the range discarded)

Entries are in the order the writes reached stable storage as far as the
target can know: a write is logged when a flush that follows it is done
(all those then waiting, just before the flush's own entry), a FUA write
and a mark as they happen.

    entries = read_log(path)              # [Entry]; ValueError if not a log
    apply(image_file, entry, sectorsize)  # one entry onto an open image
"""
import struct
from dataclasses import dataclass

MAGIC = 0x6A736677736872
VERSION = 1
FLUSH, FUA, DISCARD, MARK, METADATA = 1, 2, 4, 8, 16

SUPER = struct.Struct("<QQQI")
ENTRY = struct.Struct("<QQQQ")


@dataclass(frozen=True)
class Entry:
    index: int
    sector: int
    nr_sectors: int
    flags: int
    data: bytes  # a write's data, a mark's text, empty for a discard or a bare flush

    @property
    def mark(self):
        return self.data.decode() if self.flags & MARK else None


def read_super(f):
    magic, version, nr_entries, sectorsize = SUPER.unpack(f.read(SUPER.size))
    if magic != MAGIC:
        raise ValueError(f"not a log-writes log (magic {magic:#x})")
    if version != VERSION:
        raise ValueError(f"log-writes log of version {version}, not {VERSION}")
    if sectorsize < 512 or sectorsize & (sectorsize - 1):
        raise ValueError(f"log-writes log with a sector size of {sectorsize}")
    return nr_entries, sectorsize


def read_entry(f, index, sectorsize):
    head = f.read(sectorsize)
    if len(head) != sectorsize:
        raise ValueError(f"log-writes log cut short at entry {index}")
    sector, nr_sectors, flags, data_len = ENTRY.unpack_from(head)
    if flags & MARK:
        data = head[ENTRY.size:ENTRY.size + data_len]
    elif flags & DISCARD or nr_sectors == 0:
        data = b""
    else:
        data = f.read(nr_sectors * sectorsize)
        if len(data) != nr_sectors * sectorsize:
            raise ValueError(f"log-writes log cut short in the data of entry {index}")
    return Entry(index, sector, nr_sectors, flags, data)


def read_log(path):
    """Every entry the super block counts, and the sector size."""
    with open(path, "rb") as f:
        nr_entries, sectorsize = read_super(f)
        f.seek(sectorsize)
        return [read_entry(f, i, sectorsize) for i in range(nr_entries)], sectorsize


def apply(image, entry, sectorsize):
    """Writes entry onto the open image: its data, or zeros where it
    discarded; marks and bare flushes change nothing."""
    if entry.flags & MARK:
        return
    image.seek(entry.sector * sectorsize)
    if entry.flags & DISCARD:
        image.write(b"\0" * (entry.nr_sectors * sectorsize))
    else:
        image.write(entry.data)


def pieces(entry, sectorsize, size=4096):
    """A write cut at the boundaries of the disk's size-byte blocks, as
    (sector, data) pairs: the parts a torn write may keep or lose."""
    per = size // sectorsize
    out, at = [], 0
    while at < entry.nr_sectors:
        sector = entry.sector + at
        n = min(per - sector % per, entry.nr_sectors - at)
        out.append((sector, entry.data[at * sectorsize:(at + n) * sectorsize]))
        at += n
    return out
