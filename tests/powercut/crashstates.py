"""The states a disk with a volatile write cache may be left in by a power
cut, from a log of its writes (logwrites.py).

A write the disk acknowledged sits in its cache until a flush: a cut may
keep any part of the writes since the last flush, in any order, and tear
a write at the disk's 4 KiB blocks.  A flush makes every write before it
durable; a FUA write is durable when done.  So, walking the log:

    durable   the disk as of the last flush, and every FUA write since
    batch     the writes since, not yet durable

walk() gives, in order of the log, ("durable", entry) for each entry that
becomes durable (apply it to a running copy of the disk) and
("state", State) for each state to check: the durable disk at each flush,
FUA write and mark (the batch lost), and the durable disk plus part of a
batch: each prefix, the batch less one write, every subset of a batch of
at most `small` writes and `subsets` random ones of a larger one, and
`torn` random subsets of the 4 KiB pieces of the batch.  The same state
twice is given once: the same disk after the same marks.

A state's `at` is the log index it stands at: the marks before it had
happened when the disk was in that state.
"""
import itertools
from dataclasses import dataclass

import logwrites


# The kinds of state only a cut between two flushes gives.
BETWEEN = {"prefix", "less-one", "subset", "torn"}


@dataclass(frozen=True)
class State:
    kind: str    # start, flush, fua, mark, prefix, less-one, subset, torn
    at: int
    extra: tuple  # (sector, data) written over the durable disk, in order


def _whole(entry, sectorsize):
    if entry.flags & logwrites.DISCARD:
        return (entry.sector, b"\0" * (entry.nr_sectors * sectorsize))
    return (entry.sector, entry.data)


def _subsets(n, small, subsets, rng):
    """Index sets of proper, non-empty subsets of range(n)."""
    if n <= small:
        for k in range(1, n):
            yield from itertools.combinations(range(n), k)
        return
    for _ in range(subsets):
        yield _proper(n, rng)


def _proper(n, rng):
    """A random subset of range(n), neither empty nor all of it."""
    while True:
        ids = tuple(i for i in range(n) if rng.random() < 0.5)
        if 0 < len(ids) < n:
            return ids


def batch_states(batch, sectorsize, rng, small, subsets, torn):
    """(kind, key, extra) for the parts of batch a cut may keep; key names
    the parts, so that one state reached two ways is checked once."""
    n = len(batch)
    whole = [_whole(e, sectorsize) for e in batch]
    picks = [("prefix", tuple(range(k))) for k in range(1, n)]
    if n > 1:
        picks += [("less-one", tuple(j for j in range(n) if j != i)) for i in range(n)]
    picks += [("subset", s) for s in _subsets(n, small, subsets, rng)]
    for kind, ids in picks:
        yield kind, tuple(batch[i].index for i in ids), tuple(whole[i] for i in ids)
    cut = [(i, p) for i, e in enumerate(batch) if not e.flags & logwrites.DISCARD
           for p in logwrites.pieces(e, sectorsize)]
    if len(cut) < 2:
        return
    for _ in range(torn):
        ids = _proper(len(cut), rng)
        yield "torn", ("torn",) + ids, tuple(cut[j][1] for j in ids)


def walk(entries, sectorsize, rng, small=5, subsets=8, torn=8):
    batch, seen, generation, marks = [], set(), 0, 0

    def state(kind, at, parts=(), extra=()):
        key = (generation, marks, parts)
        if key not in seen:
            seen.add(key)
            yield "state", State(kind, at, extra)

    def flush_batch():
        nonlocal batch, generation
        if not batch:
            return
        for kind, key, extra in batch_states(batch, sectorsize, rng, small, subsets, torn):
            yield from state(kind, batch[0].index, key, extra)
        for e in batch:
            yield "durable", e
        batch = []
        generation += 1

    yield from state("start", 0)
    for e in entries:
        if e.flags & logwrites.MARK:
            marks += 1
            yield from state("mark", e.index + 1)
        elif e.flags & logwrites.FLUSH:
            yield from flush_batch()
            yield from state("flush", e.index + 1)
            if e.nr_sectors and e.flags & logwrites.FUA:
                yield "durable", e
                generation += 1
                yield from state("fua", e.index + 1)
            elif e.nr_sectors:
                batch.append(e)  # the flush came before its own data
        elif e.flags & logwrites.FUA:
            yield "durable", e
            generation += 1
            yield from state("fua", e.index + 1)
        else:
            batch.append(e)
    yield from flush_batch()
