#!/usr/bin/env python3
"""The README's usage examples, run on copies of the example file in a
sandbox home, must give the files the README says they give."""
import os
import re
import subprocess
import sys
import tempfile

readme, example, binary = sys.argv[1:4]
text = open(readme, encoding="utf-8").read()
blocks = re.findall(r"^```(\w+) ([\w-]+)\n(.*?)^```$", text, re.M | re.S)
usage = [body for lang, tag, body in blocks if (lang, tag) == ("sh", "usage")]
usage_dos = [body for lang, tag, body in blocks if (lang, tag) == ("sh", "usage-dos")]
results = [body for lang, tag, body in blocks if (lang, tag) == ("text", "usage-result")]
if not usage or not usage_dos or len(results) != 1:
    sys.exit("README.md: expected sh usage and usage-dos blocks and one text usage-result block")

failed = 0
checks = len(usage) + len(usage_dos) + 2  # every block, and the two files
with tempfile.TemporaryDirectory() as home:
    for sub in ("cad", "C:/CAD"):
        os.makedirs(os.path.join(home, sub))
        with open(example, "rb") as src, open(os.path.join(home, sub, "config.dat"), "wb") as dst:
            dst.write(src.read())
    env = dict(os.environ, HOME=home, PATH=os.path.dirname(os.path.abspath(binary)) + os.pathsep + os.environ["PATH"])
    for script in usage + usage_dos:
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
    dos = open(os.path.join(home, "C:/CAD", "config.dat"), "rb").read()
    if b'support = "C:/CAD/SUPPORT"\r\n' not in dos:
        print(f"FAIL: the DOS-style example did not set the support line:\n{dos!r}")
        failed += 1
print(f"{checks - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
