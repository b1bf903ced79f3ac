"""Checks config.dat at every state a volatile disk cache could have left
a recording in (crashstates.py over the log, checkstate.py on each).

Each state is classed by the version of config.dat it holds against the
update under way (the last start-n mark before it): new (that version),
previous, older, or empty, zeros, missing, torn.  It is lost when an
update had exited 0 before it (a done-n mark) and config.dat is not that
version or a later one.  Bad is anything but new or previous, and lost.

    tally = check(recording, fs, versions, seed, small, subsets, torn)
"""
import collections
import filecmp
import os
import random
import re
import shutil
import subprocess
from dataclasses import dataclass, field

import checkstate
import crashstates
import logwrites

@dataclass
class Tally:
    states: int = 0
    classes: collections.Counter = field(default_factory=collections.Counter)
    lost: int = 0
    unclean: int = 0       # fsck found the file system damaged
    bad: int = 0
    bad_between: int = 0   # bad states only a cut between flushes gives
    replay_matches: bool = True
    errors: int = 0        # recordings whose check did not finish
    examples: list = field(default_factory=list)

    def add(self, other):
        self.states += other.states
        self.classes.update(other.classes)
        self.lost += other.lost
        self.unclean += other.unclean
        self.bad += other.bad
        self.bad_between += other.bad_between
        self.replay_matches &= other.replay_matches
        self.errors += other.errors
        self.examples += other.examples[:3 - len(self.examples)]


def marks_of(entries):
    """[(log index, "start" or "done", n)] of the log's marks."""
    out = []
    for e in entries:
        m = re.fullmatch(r"(start|done)-(\d+)", e.mark or "")
        if m:
            out.append((e.index, m.group(1), int(m.group(2))))
    return out


def progress(marks, at):
    """The update under way and the last one acknowledged, at log index at."""
    started = max((n for i, k, n in marks if k == "start" and i < at), default=0)
    done = max((n for i, k, n in marks if k == "done" and i < at), default=0)
    return started, done


def class_of(version, started):
    if isinstance(version, str):
        return version
    if version == started:
        return "new"
    if version == started - 1:
        return "previous"
    return "older" if version < started else "torn"


def write_state(durable, path, extra, sectorsize):
    subprocess.run(["cp", "--sparse=always", durable, path], check=True)
    with open(path, "r+b") as f:
        for sector, data in extra:
            f.seek(sector * sectorsize)
            f.write(data)


def judge(tally, state, version, started, done, clean):
    cls = class_of(version, started)
    lost = done > 0 and not (isinstance(version, int) and version >= done)
    bad = lost or cls not in ("new", "previous")
    tally.states += 1
    tally.classes[cls] += 1
    tally.lost += lost
    tally.unclean += not clean
    tally.bad += bad
    tally.bad_between += bad and state.kind in crashstates.BETWEEN
    if (bad or not clean) and len(tally.examples) < 3:
        tally.examples.append(f"{state.kind} at entry {state.at}: {cls}"
                              f"{', lost' if lost else ''}{', fsck failed' if not clean else ''}"
                              f" (update {started} under way, {done} acknowledged)")


def check(rec, fs, versions, seed, small, subsets, torn):
    entries, sectorsize = logwrites.read_log(rec.log)
    marks = marks_of(entries)
    work = rec.log + ".d"  # the mount point of this recording's states
    os.makedirs(work, exist_ok=True)
    durable, image = rec.log + ".durable", rec.log + ".state"
    subprocess.run(["cp", "--sparse=always", rec.base, durable], check=True)
    tally = Tally()
    with open(durable, "r+b") as d:
        for what, x in crashstates.walk(entries, sectorsize, random.Random(seed), small, subsets, torn):
            if what == "durable":
                logwrites.apply(d, x, sectorsize)
                continue
            d.flush()
            write_state(durable, image, x.extra, sectorsize)
            content, clean = checkstate.read_back(fs, image, work)
            started, done = progress(marks, x.at)
            judge(tally, x, checkstate.version_of(content, versions), started, done, clean)
    # Every entry applied: the disk the guest left, or the reader is wrong.
    tally.replay_matches = filecmp.cmp(durable, rec.final, shallow=False)
    os.remove(image)
    os.remove(durable)
    shutil.rmtree(work)
    return tally
