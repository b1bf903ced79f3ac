#!/usr/bin/env python3
"""The README's usage examples, the callers' recipes (README's and
docs/recipes.md's) and the man page's EXAMPLES, run as written in a
sandbox home, must do what the text says they do.
    readme_test.py README EXAMPLE_CONFIG CFGSET [MAN_PAGE]"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

readme, example, binary = sys.argv[1:4]
man = sys.argv[4] if len(sys.argv) > 4 else None
text = open(readme, encoding="utf-8").read()
recipes = os.path.join(os.path.dirname(os.path.abspath(readme)), "docs", "recipes.md")
if os.path.exists(recipes):
    text += open(recipes, encoding="utf-8").read()
blocks = {}
for lang, tag, body in re.findall(r"^```(\w+) ([\w-]+)\n(.*?)^```$", text, re.M | re.S):
    blocks.setdefault((lang, tag), []).append(body)
example_bytes = open(example, "rb").read()
failed = checks = 0


def check(ok, what, detail=""):
    global failed, checks
    checks += 1
    if not ok:
        failed += 1
        print(f"FAIL: {what}\n{detail}")


def block(lang, tag):
    got = blocks.get((lang, tag), [])
    if len(got) != 1:
        sys.exit(f"{readme} and docs/recipes.md: expected one ```{lang} {tag} block, found {len(got)}")
    return got[0]


def with_example(values, base=example_bytes):
    """The example file with each KEY's first quoted field replaced."""
    out = base
    for key, value in values.items():
        out = re.sub(rb'(?m)^(' + key.encode() + rb'[^"\r\n]*")[^"]*"', lambda m: m.group(1) + value.encode() + b'"', out)
    return out


home = tempfile.mkdtemp()
env = dict(os.environ, HOME=home, PATH=os.path.dirname(os.path.abspath(binary)) + os.pathsep + os.environ["PATH"])


def run(argv, cwd=home, **kw):
    return subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, **kw)


def fresh(name, content=example_bytes):
    d = os.path.join(home, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    with open(os.path.join(d, "config.dat"), "wb") as f:
        f.write(content)
    return d


def read(path):
    try:
        return open(path, "rb").read()
    except FileNotFoundError:
        return None


# The opening session, command by command on a copy of the example as
# /opt/cad: each silent but for the lines shown after it, status 0.
opt = fresh("intro")
for command, output in re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block("console", "intro"), re.M):
    r = run(["sh", "-c", command.replace("/opt/cad", opt)])
    check(r.returncode == 0 and r.stdout == output and not r.stderr,
          f"README's opening `{command}`: status {r.returncode}", r.stdout + r.stderr)

# Usage: the blocks in order on copies of the example, then the file shown.
results = blocks.get(("text", "usage-result"), [])
if not blocks.get(("sh", "usage")) or not blocks.get(("sh", "usage-dos")) or len(results) != 1:
    sys.exit("README.md: expected sh usage and usage-dos blocks and one text usage-result block")
# The usage block copies the example itself, from the top of the tree.
top = os.path.dirname(os.path.abspath(readme))
fresh("C:/CAD")
for script, cwd in [(b, top) for b in blocks[("sh", "usage")]] + [(b, home) for b in blocks[("sh", "usage-dos")]]:
    r = run(["bash", "-euo", "pipefail", "-c", script], cwd=cwd)
    check(r.returncode == 0 and not r.stdout and not r.stderr, f"usage block exited {r.returncode}:\n{script}",
          r.stdout + r.stderr)
check(read(os.path.join(home, "cad", "config.dat")) == results[0].replace("\n", "\r\n").encode(),
      "the file after the usage examples is the one README.md shows")
check(b'support = "C:/CAD/SUPPORT"\r\n' in read(os.path.join(home, "C:/CAD", "config.dat")),
      "the DOS-style usage example sets the support line")

# The installer and its uninstaller, saved as files and run with sh.
installer, uninstaller = os.path.join(home, "install.sh"), os.path.join(home, "uninstall.sh")
open(installer, "w").write(block("sh", "installer"))
open(uninstaller, "w").write(block("sh", "uninstaller"))
d = fresh("inst")
set_paths = with_example({"support": d + "/SUPPORT", "cdlpath": d + "/LIB"})
for run_no in ("first", "second"):
    r = run(["sh", installer, d])
    check(r.returncode == 0 and not r.stderr, f"installer, {run_no} run: status {r.returncode}", r.stderr)
check(read(os.path.join(d, "config.dat")) == with_example({"cdestar": "SCREEN,MOUSE,PLOTTER"}, set_paths)
      and read(os.path.join(d, "install.log")) == b"PLOTTER\n",
      "installer run twice: the paths set, PLOTTER added and recorded once",
      repr(read(os.path.join(d, "install.log"))))
r = run(["sh", uninstaller, d])
check(r.returncode == 0 and read(os.path.join(d, "config.dat")) == set_paths
      and not os.path.exists(os.path.join(d, "install.log")),
      f"uninstaller: PLOTTER out again, the record gone (status {r.returncode})", r.stderr)

own = with_example({"cdestar": "SCREEN,PLOTTER,MOUSE"})
d = fresh("users-own", own)
r = run(["sh", installer, d])
r2 = run(["sh", uninstaller, d])
check(r.returncode == 0 and r2.returncode == 0 and not os.path.exists(os.path.join(d, "install.log"))
      and b'cdestar = "SCREEN,PLOTTER,MOUSE"' in read(os.path.join(d, "config.dat")),
      "a user's own PLOTTER: not recorded by the installer, kept by the uninstaller", r.stderr + r2.stderr)

d = fresh("readonly")
os.chmod(os.path.join(d, "config.dat"), 0o444)
# The paths set, and then the driver's call fails: its status must count.
no_list = fresh("no-list", b'support = "C:/OLD"\r\ncdlpath = "C:/OLD"\r\n')
for name, target, status in (("a mistyped DIR", d + "x", 3), ("a read-only config.dat", d, 5),
                             ("a config.dat without a cdestar line", no_list, 4)):
    r = run(["sh", installer, target])
    check(r.returncode == status and r.stderr.count("\n") == 1 and not os.path.exists(os.path.join(target, "install.log")),
          f"installer on {name}: status {r.returncode}, want {status}, one line, no record", r.stderr)
check(read(os.path.join(d, "config.dat")) == example_bytes, "installer on a read-only config.dat leaves it as it was")

# The Makefile rule, with DESTDIR a sandbox.
makefile = os.path.join(home, "Makefile")
open(makefile, "w").write(block("make", "makefile"))
dest = os.path.join(home, "dest")
fresh("dest/opt/cad")
r = run(["make", "-s", "-f", makefile, "configure", "DESTDIR=" + dest])
check(r.returncode == 0 and '+support = "/opt/cad/SUPPORT"\n' in r.stdout,
      f"Makefile rule: status {r.returncode}, the change printed as a diff", r.stdout + r.stderr)
r = run(["make", "-s", "-f", makefile, "configure", "DESTDIR=" + dest])
check(r.returncode == 0 and r.stdout == "", "Makefile rule again: nothing to change, nothing printed",
      r.stdout + r.stderr)
# Beside an autoconf configure script newer than the file: the rule still runs.
fresh("dest/opt/cad")
script = os.path.join(home, "configure")
open(script, "w").close()
os.utime(script, (2**31 - 1, 2**31 - 1))
r = run(["make", "-s", "-f", makefile, "configure", "DESTDIR=" + dest])
os.remove(script)
check(r.returncode == 0 and '+support = "/opt/cad/SUPPORT"\n' in r.stdout,
      f"Makefile rule beside a configure script: status {r.returncode}, the change printed", r.stdout + r.stderr)
fresh("dest/opt/cad", b'cdestar = "SCREEN"\r\n')
r = run(["make", "-s", "-f", makefile, "configure", "DESTDIR=" + dest])
check(r.returncode != 0, f"Makefile rule on a file no support line: the build fails (make {r.returncode})")


def man_examples(page):
    """The literal blocks of the page's EXAMPLES, as a reader sees them."""
    src = open(page, encoding="utf-8").read()
    section = src[src.index(".Sh EXAMPLES"):src.index(".Sh SEE ALSO")]
    out = []
    for body in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed$", section, re.M | re.S):
        out.append(body.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\"))
    return out


if man:
    shown = {block("sh", "installer"): "installer", block("sh", "uninstaller"): "uninstaller",
             block("yaml", "command-task"): "command task"}
    cwd = tempfile.mkdtemp(dir=home)
    os.makedirs(os.path.join(cwd, "C:/CAD"))
    open(os.path.join(cwd, "C:/CAD/config.dat"), "wb").write(b'support = "C:/OLD"\r\n')
    opt = fresh("opt-cad")
    for body in man_examples(man):
        if not body.startswith("$ "):
            check(body in shown, "a man page example is README's recipe of the same kind, word for word", body)
            continue
        # Each command, run in the order the page gives, with /opt/cad a
        # sandbox copy of the example; the lines shown after it are its output.
        for command, output in re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", body, re.M):
            r = run(["sh", "-c", command.replace("/opt/cad", opt)], cwd=cwd)
            said = (r.stdout + r.stderr).replace(opt, "/opt/cad")
            check(r.returncode == 0 and (not output or said == output),
                  f"man page example `{command}`: status {r.returncode}", r.stdout + r.stderr)
    check(read(os.path.join(cwd, "C:/CAD/config.dat")) == b'support = "C:/CAD/SUPPORT"\r\n',
          "the man page's DOS-style example turns the line as it says")

shutil.rmtree(home, ignore_errors=True)
print(f"{checks - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
