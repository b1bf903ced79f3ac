#!/usr/bin/env python3
"""The README's usage examples, run on a copy of the example file in a
sandbox home, must give the file the README shows after them."""
import os
import re
import subprocess
import sys
import tempfile

readme, example, binary = sys.argv[1:4]
text = open(readme, encoding="utf-8").read()
blocks = re.findall(r"^```(\w+) ([\w-]+)\n(.*?)^```$", text, re.M | re.S)
usage = [body for lang, tag, body in blocks if (lang, tag) == ("sh", "usage")]
results = [body for lang, tag, body in blocks if (lang, tag) == ("text", "usage-result")]
if not usage or len(results) != 1:
    sys.exit("README.md: expected sh usage blocks and one text usage-result block")

failed = 0
with tempfile.TemporaryDirectory() as home:
    os.mkdir(os.path.join(home, "cad"))
    with open(example, "rb") as src, open(os.path.join(home, "cad", "config.dat"), "wb") as dst:
        dst.write(src.read())
    env = dict(os.environ, HOME=home, PATH=os.path.dirname(os.path.abspath(binary)) + os.pathsep + os.environ["PATH"])
    for script in usage:
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=home, env=env,
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stdout or run.stderr:
            print(f"FAIL: block exited {run.returncode}:\n{script}{run.stdout}{run.stderr}")
            failed += 1
    got = open(os.path.join(home, "cad", "config.dat"), "rb").read()
    want = results[0].replace("\n", "\r\n").encode()
    if got != want:
        print(f"FAIL: the file after the examples differs from README.md:\n{got!r}\n{want!r}")
        failed += 1
print(f"{2 - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
