#!/usr/bin/env python3
"""Kills cfgset with SIGKILL at random instants of updating a 50 MB
config.dat, and checks each time that config.dat is the old or the new
content in full, and that a following run succeeds and leaves no
config.$$$."""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cfgset", required=True)
    p.add_argument("--kills", type=int, default=int(os.environ.get("CFGSET_CRASH_KILLS", "200")))
    p.add_argument("--megabytes", type=int, default=50)
    args = p.parse_args()
    rng = random.Random(int(os.environ.get("CFGSET_CRASH_SEED", "20261220")))
    line = b"; filler line of a large configuration file, with some text\r\n"
    old = b'support = "C:/OLD"\r\n' + line * (args.megabytes * 1024 * 1024 // len(line))
    top = tempfile.mkdtemp(prefix="cfgset-crash-")
    path = os.path.join(top, "config.dat")
    cmd = [args.cfgset, top, "support", "D:\\NEW"]
    try:
        with open(path, "wb") as f:
            f.write(old)
        start = time.monotonic()
        subprocess.run(cmd, check=True)
        full_run = time.monotonic() - start
        new = open(path, "rb").read()
        assert new != old

        failures = mid_run = 0
        for i in range(args.kills):
            with open(path, "wb") as f:
                f.write(old)
            proc = subprocess.Popen(cmd)
            time.sleep(rng.uniform(0, full_run))
            if proc.poll() is None:
                mid_run += 1
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            content = open(path, "rb").read() if os.path.isfile(path) else None
            whole = content in (old, new)
            if not whole:
                print(f"FAIL kill {i}: config.dat is {'missing' if content is None else 'torn'}")
            after = subprocess.run(cmd, capture_output=True)
            left = sorted(set(os.listdir(top)) - {"config.dat"})
            recovered = after.returncode == 0 and not after.stderr and not left and open(path, "rb").read() == new
            if not recovered:
                print(f"FAIL kill {i}: the next run gave {after.returncode} {after.stderr!r}, left {left}")
            failures += not (whole and recovered)
        print(f"kills: {args.kills}, {mid_run} of them while the run lasted (a full run takes"
              f" {full_run * 1000:.0f} ms); kills after which a file was lost or torn, or the next run failed: {failures}")
        print(f"{args.kills - failures} passed, {failures} failed")
        sys.exit(1 if failures else 0)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
