#!/usr/bin/env python3
"""The log-writes reader and the crash states on logs made by hand, and
how a state is judged."""
import io
import os
import random
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cachecheck  # noqa: E402
import checkstate  # noqa: E402
import crashstates  # noqa: E402
import guest  # noqa: E402
import logwrites  # noqa: E402
from logwrites import DISCARD, FLUSH, FUA, MARK  # noqa: E402


def entry(sector=0, nr=0, flags=0, data=b""):
    return (sector, nr, flags, data)


def make_log(entries, sectorsize=512, magic=logwrites.MAGIC, version=1):
    """The bytes of a log holding entries, laid out as the target does."""
    def sector(b):
        return b + b"\0" * (sectorsize - len(b))
    out = [sector(struct.pack("<QQQI", magic, version, len(entries), sectorsize))]
    for s, nr, flags, data in entries:
        head = struct.pack("<QQQQ", s, nr, flags, len(data))
        if flags & MARK:
            out.append(sector(head + data))
        else:
            out.append(sector(head))
            if not flags & DISCARD:
                out.append(data)
    return b"".join(out)


def read(tmp, data):
    with open(tmp, "wb") as f:
        f.write(data)
    return logwrites.read_log(tmp)


def block(byte, n=8, sectorsize=512):
    return bytes([byte]) * (n * sectorsize)


class Reader(unittest.TestCase):
    def setUp(self):
        self.tmp = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"logwrites-test-{os.getpid()}")

    def tearDown(self):
        if os.path.exists(self.tmp):
            os.remove(self.tmp)

    def test_reads_every_kind_of_entry_at_each_sector_size(self):
        for ss in (512, 4096):
            with self.subTest(sectorsize=ss):
                made = [entry(8, 2, 0, block(1, 2, ss)), entry(0, 0, MARK, b"done-1"),
                        entry(0, 0, FLUSH), entry(3, 1, FUA, block(2, 1, ss)),
                        entry(16, 64, DISCARD), entry(24, 1, FLUSH | FUA, block(3, 1, ss))]
                got, sectorsize = read(self.tmp, make_log(made, ss))
                self.assertEqual(sectorsize, ss)
                self.assertEqual([(e.sector, e.nr_sectors, e.flags, e.data) for e in got],
                                 [(s, n, f, b"" if f & DISCARD else d) for s, n, f, d in made])
                self.assertEqual([e.mark for e in got], [None, "done-1", None, None, None, None])
                self.assertEqual([e.index for e in got], list(range(len(made))))

    def test_refuses_what_is_not_a_whole_log(self):
        whole = make_log([entry(0, 2, 0, block(1, 2))])
        cases = [("magic", make_log([], magic=0x1234)), ("version", make_log([], version=2)),
                 ("sector size", make_log([], sectorsize=1000)),
                 ("cut in an entry", whole[:512 + 100]), ("cut in its data", whole[:-1])]
        for name, data in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    read(self.tmp, data)

    def test_apply_writes_data_and_zeroes_a_discard(self):
        image = io.BytesIO(b"\xff" * 8192)
        logwrites.apply(image, logwrites.Entry(0, 0, 2, 0, b"a" * 1024), 512)
        logwrites.apply(image, logwrites.Entry(1, 10, 4, DISCARD, b""), 512)
        logwrites.apply(image, logwrites.Entry(2, 0, 0, MARK, b"m"), 512)
        self.assertEqual(image.getvalue(), b"a" * 1024 + b"\xff" * 4096 + b"\0" * 2048 + b"\xff" * 1024)

    def test_pieces_end_at_4k_boundaries(self):
        data = bytes(range(256)) * 20  # 10 sectors from sector 6: 6-7, 8-15
        pieces = logwrites.pieces(logwrites.Entry(0, 6, 10, 0, data), 512)
        self.assertEqual([(s, len(d)) for s, d in pieces], [(6, 1024), (8, 4096)])
        self.assertEqual(b"".join(d for _, d in pieces), data)
        ss4k = logwrites.pieces(logwrites.Entry(0, 5, 3, 0, b"x" * 3 * 4096), 4096)
        self.assertEqual([s for s, _ in ss4k], [5, 6, 7])


def states(made, small=5, subsets=8, torn=8, seed=1):
    """[(State, disk bytes)] of walk() over made, on a disk of 64 sectors
    of 0xee, and the disk with every durable entry applied."""
    entries = [logwrites.Entry(i, *e) for i, e in enumerate(made)]
    disk = io.BytesIO(b"\xee" * 64 * 512)
    out = []
    for what, x in crashstates.walk(entries, 512, random.Random(seed), small, subsets, torn):
        if what == "durable":
            logwrites.apply(disk, x, 512)
            continue
        image = io.BytesIO(disk.getvalue())
        for sector, data in x.extra:
            image.seek(sector * 512)
            image.write(data)
        out.append((x, image.getvalue()))
    return out, disk.getvalue()


def disk_with(*writes):
    disk = bytearray(b"\xee" * 64 * 512)
    for sector, data in writes:
        disk[sector * 512:sector * 512 + len(data)] = data
    return bytes(disk)


class States(unittest.TestCase):
    A, B, C = (0, block(0xa)), (8, block(0xb)), (16, block(0xc))

    def test_a_flushed_batch_gives_each_part_then_all_of_it(self):
        made = [entry(self.A[0], 8, 0, self.A[1]), entry(self.B[0], 8, 0, self.B[1]),
                entry(0, 0, FLUSH), entry(0, 0, MARK, b"done-1")]
        got, final = states(made, torn=0)
        disks = [(s.kind, s.at, d) for s, d in got]
        self.assertEqual(disks, [("start", 0, disk_with()), ("prefix", 0, disk_with(self.A)),
                                 ("less-one", 0, disk_with(self.B)), ("flush", 3, final),
                                 ("mark", 4, final)])
        self.assertEqual(final, disk_with(self.A, self.B))

    def test_every_subset_of_a_small_batch_a_sample_of_a_large_one(self):
        writes = [entry(8 * i, 8, 0, block(i + 1)) for i in range(6)] + [entry(0, 0, FLUSH)]
        # Five prefixes and six less one, the longest prefix being the batch
        # less its last write.
        for small, subsets, want in [(6, 0, 2 ** 6 - 2), (5, 0, 5 + 6 - 1), (5, 40, None)]:
            with self.subTest(small=small, subsets=subsets):
                got, _ = states(writes, small=small, subsets=subsets, torn=0)
                between = [d for s, d in got if s.kind in crashstates.BETWEEN]
                self.assertEqual(len(between), len(set(between)))
                if want is not None:
                    self.assertEqual(len(between), want)
                else:
                    self.assertGreater(len(between), 5 + 6 - 1)
                    self.assertLessEqual(len(between), 5 + 6 - 1 + 40)

    def test_torn_states_keep_some_4k_pieces_of_a_write(self):
        made = [entry(0, 24, 0, block(0xa, 8) + block(0xb, 8) + block(0xc, 8)), entry(0, 0, FLUSH)]
        got, _ = states(made, torn=20)
        torn = {d for s, d in got if s.kind == "torn"}
        self.assertTrue(torn)
        pieces = [disk_with((p, block(v))) for p, v in ((0, 0xa), (8, 0xb), (16, 0xc))]
        for d in torn:
            kept = [d[i * 4096:(i + 1) * 4096] == pieces[i][i * 4096:(i + 1) * 4096] for i in range(3)]
            self.assertTrue(0 < sum(kept) < 3, "neither none nor all of the write")

    def test_fua_is_durable_at_once_and_an_unflushed_write_is_not(self):
        late = (24, block(0xd, 16))
        made = [entry(self.A[0], 8, 0, self.A[1]), entry(self.C[0], 8, FUA, self.C[1]),
                entry(0, 0, MARK, b"m"), entry(late[0], 16, FLUSH, late[1])]
        got, final = states(made, torn=8)
        by_kind = {s.kind: d for s, d in got}
        self.assertEqual(by_kind["fua"], disk_with(self.C))
        self.assertEqual(by_kind["mark"], disk_with(self.C))
        self.assertEqual(by_kind["flush"], disk_with(self.A, self.C))
        # The flush's own data came after the flush: not durable with it,
        # so a cut may tear it.
        halves = {disk_with(self.A, self.C, (24 + 8 * i, block(0xd))) for i in (0, 1)}
        self.assertEqual({d for s, d in got if s.kind == "torn"}, halves)
        self.assertEqual(final, disk_with(self.A, self.C, late))

    def test_the_same_disk_after_another_mark_is_checked_again(self):
        made = [entry(0, 0, MARK, b"start-1"), entry(0, 0, MARK, b"done-1"), entry(0, 0, FLUSH)]
        got, _ = states(made)
        self.assertEqual([(s.kind, s.at) for s, _ in got], [("start", 0), ("mark", 1), ("mark", 2)])


class Judging(unittest.TestCase):
    def test_progress_counts_the_marks_before_a_state(self):
        marks = cachecheck.marks_of([logwrites.Entry(i, 0, 0, MARK, m.encode()) for i, m in
                                     enumerate(["x", "start-1", "done-1", "start-2", "dm-log-writes-end"])])
        self.assertEqual(marks, [(1, "start", 1), (2, "done", 1), (3, "start", 2)])
        for at, want in [(0, (0, 0)), (1, (0, 0)), (2, (1, 0)), (3, (1, 1)), (4, (2, 1)), (9, (2, 1))]:
            self.assertEqual(cachecheck.progress(marks, at), want, at)

    def test_classes_and_losses(self):
        cases = [  # version read, update under way, last acknowledged: class, lost, bad
            (1, 1, 0, "new", 0, 0), (0, 1, 0, "previous", 0, 0), (0, 1, 1, "previous", 1, 1),
            (0, 2, 1, "older", 1, 1), (2, 2, 1, "new", 0, 0), (1, 2, 1, "previous", 0, 0),
            ("torn", 2, 1, "torn", 1, 1), ("empty", 1, 0, "empty", 0, 1), (3, 2, 1, "torn", 0, 1),
            ("missing", 0, 0, "missing", 0, 1)]
        for version, started, done, cls, lost, bad in cases:
            with self.subTest(version=version, started=started, done=done):
                t = cachecheck.Tally()
                cachecheck.judge(t, crashstates.State("torn", 0, ()), version, started, done, True)
                self.assertEqual((dict(t.classes), t.lost, t.bad, t.bad_between),
                                 ({cls: 1}, lost, bad, bad))

    def test_version_of_whole_versions_only(self):
        versions = {n: guest.template(f"V{n}", 4, 40) for n in range(3)}
        mixed = versions[1][:1000] + versions[2][1000:]
        cases = [(None, "missing"), (b"", "empty"), (b"\0" * 300, "zeros"), (versions[2], 2),
                 (versions[0], 0), (mixed, "torn"), (versions[1][:-1], "torn"), (b"junk", "torn")]
        for content, want in cases:
            self.assertEqual(checkstate.version_of(content, versions), want)


if __name__ == "__main__":
    unittest.main()
