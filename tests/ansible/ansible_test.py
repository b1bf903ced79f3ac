#!/usr/bin/env python3
"""The Ansible module and the callers of cfgset, run with ansible-core.

  ansible_test.py --cfgset BUILD/cfgset [--source TOP]

Builds the collection's tarball and installs it as a user would, checks
that ansible-doc renders the module and that its options are the module's
own, runs the playbooks of playbooks/ on copies of examples/config.dat
(a table of runs, each with the PLAY RECAP and the file's bytes it must
leave), a fleet of 50 hosts twice, the README's playbook, and the set -eu
installer.  Everything runs in a fresh directory any user may enter, so
that the runs made as nobody (when root) can reach the binary and the
playbooks.  Prints one line per check; status 1 when any failed.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import CASES, FLEET_SIZE, example_with  # noqa: E402
from docs import check_docs, run_library_copy, run_readme_command_task, run_readme_example  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = 'ansible/collections/ansible_collections/cfgset/cfgset'
RECAP_LINE = re.compile(r'^(\S+)\s+:\s+((?:\w+=\d+\s*)+)$')
failures = []


def check(ok, what, detail=''):
    print('%s: %s' % ('ok' if ok else 'FAILED', what))
    if not ok:
        failures.append(what)
        if detail:
            print('    ' + detail.replace('\n', '\n    '))
    return ok


def recap(output):
    """The PLAY RECAP's counts, by host."""
    hosts = {}
    tail = output.split('PLAY RECAP', 1)[-1] if 'PLAY RECAP' in output else ''
    for line in tail.splitlines():
        m = RECAP_LINE.match(line.strip())
        if m:
            hosts[m.group(1)] = {k: int(v) for k, v in re.findall(r'(\w+)=(\d+)', m.group(2))}
    return hosts


class World:
    """The directory the runs share: the binary, the playbooks, the collection."""

    def __init__(self, cfgset, top):
        self.root = tempfile.mkdtemp(prefix='cfgset-ansible-')
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, 'bin')
        os.mkdir(self.bin)
        shutil.copy(cfgset, os.path.join(self.bin, 'cfgset'))
        self.playbooks = shutil.copytree(os.path.join(HERE, 'playbooks'),
                                         os.path.join(self.root, 'playbooks'))
        with open(os.path.join(top, 'examples', 'config.dat'), 'rb') as f:
            self.example = f.read()
        self.as_root = os.geteuid() == 0
        self.top = top
        self.collections = os.path.join(self.root, 'collections')
        self.install_collection(os.path.join(top, COLLECTION))

    def install_collection(self, source):
        out = os.path.join(self.root, 'dist')
        for argv in (['ansible-galaxy', 'collection', 'build', source, '--output-path', out],
                     ['ansible-galaxy', 'collection', 'install', '--offline', '-p', self.collections]):
            if 'install' in argv:
                argv += glob.glob(os.path.join(out, 'cfgset-cfgset-*.tar.gz'))
            r = subprocess.run(argv, env=self.env(), capture_output=True, text=True)
            if r.returncode != 0:
                shutil.rmtree(self.root, ignore_errors=True)
                sys.exit('ansible_test: %s: %s%s' % (' '.join(argv), r.stdout, r.stderr))

    def env(self, user=None):
        home = os.path.join(self.root, 'home-' + (user or 'me'))
        if not os.path.isdir(home):
            os.mkdir(home)
            if user:
                shutil.chown(home, user)
        return dict(PATH=self.bin + ':/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin', HOME=home, LANG='C.UTF-8',
                    ANSIBLE_COLLECTIONS_PATH=self.collections, ANSIBLE_NOCOLOR='1',
                    ANSIBLE_LOCALHOST_WARNING='0', ANSIBLE_INVENTORY_UNPARSED_WARNING='0',
                    ANSIBLE_RETRY_FILES_ENABLED='0', ANSIBLE_CONFIG=os.path.join(home, 'none.cfg'),
                    ANSIBLE_LOCAL_TEMP=os.path.join(home, 'tmp'), ANSIBLE_REMOTE_TMP=os.path.join(home, 'tmp'))

    def playbook(self, name, extra_vars=None, flags=(), inventory=None, user=None):
        argv = ['ansible-playbook', os.path.join(self.playbooks, name)] + list(flags)
        if inventory:
            argv += ['-i', inventory]
        if extra_vars:
            argv += ['-e', json.dumps(extra_vars)]
        if user:
            argv = ['runuser', '-u', user, '--', 'env'] + ['%s=%s' % kv for kv in self.env(user).items()] + argv
        # Bytes, so that the CR of a diff's lines comes through as printed.
        r = subprocess.run(argv, env=self.env(), cwd=self.root, capture_output=True)
        return r.returncode, (r.stdout + r.stderr).decode('utf-8', 'replace')

    def fresh(self, name, content=None):
        d = os.path.join(self.root, name)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, 'config.dat'), 'wb') as f:
            f.write(self.example if content is None else content)
        return d


def stamp(d):
    st = os.stat(os.path.join(d, 'config.dat'))
    return st.st_ino, st.st_mtime_ns, os.path.exists(os.path.join(d, 'config.$$$'))


def read(d):
    with open(os.path.join(d, 'config.dat'), 'rb') as f:
        return f.read()


def lock(world, d, how):
    """Makes D's config.dat one the run may not write; the user to run as."""
    if how == 'read-only':
        os.chmod(os.path.join(d, 'config.dat'), 0o444)
        return None
    if world.as_root:
        return 'nobody'  # the directory and the file are root's, 0755 and 0644
    os.chmod(d, 0o555)
    return None


def run_cases(world):
    dirs = {}
    for case in CASES:
        d = dirs.get(case['dir']) or world.fresh(case['dir'], case.get('content'))
        dirs[case['dir']] = d
        variables = dict(case.get('vars', {}), target=os.path.join(world.root, case.get('target', case['dir'])))
        user = lock(world, d, case['locked']) if 'locked' in case else None
        before = stamp(d)
        rc, out = world.playbook(case['playbook'], variables, case.get('flags', ()), user=user)
        os.chmod(d, 0o755)
        os.chmod(os.path.join(d, 'config.dat'), 0o644)
        counts = recap(out).get('localhost', {})
        want = dict(zip(('ok', 'changed', 'failed'), case['recap']))
        got = {k: counts.get(k) for k in want}
        expected = example_with(case.get('content', world.example), case.get('file', {}))
        detail = []
        if rc != case.get('rc', 0):
            detail.append('ansible-playbook status %d, not %d' % (rc, case.get('rc', 0)))
        if got != want:
            detail.append('recap %s, not %s' % (got, want))
        if read(d) != expected:
            detail.append('config.dat is\n%r\nnot\n%r' % (read(d), expected))
        if not case.get('writes', True) and stamp(d) != before:
            detail.append('config.dat was rewritten or config.$$$ left: %s then %s' % (before, stamp(d)))
        for text in case.get('shows', ()):
            if text.replace('TARGET', variables['target']) not in out:
                detail.append('output lacks %r' % text)
        for text in case.get('hides', ()):
            if text.replace('TARGET', variables['target']) in out:
                detail.append('output shows %r' % text)
        check(not detail, case['name'], '\n'.join(detail + ([out] if detail else [])))


def run_fleet(world):
    hosts = ['h%02d' % i for i in range(1, FLEET_SIZE + 1)]
    inventory = os.path.join(world.root, 'fleet.ini')
    with open(inventory, 'w') as f:
        f.write('[fleet]\n')
        for h in hosts:
            f.write('%s cad_dir=%s\n' % (h, world.fresh(os.path.join('fleet', h))))
        f.write('[fleet:vars]\nansible_connection=local\n'
                'ansible_python_interpreter="{{ ansible_playbook_python }}"\n')
    expected = example_with(world.example, {'support': '/opt/draw/support',
                                            'cdestar': 'SCREEN,MOUSE,PLOTTER'})
    for run, changed in (('first', 1), ('second', 0)):
        start = time.monotonic()
        rc, out = world.playbook('fleet.yml', flags=['--forks', '10'], inventory=inventory)
        took = time.monotonic() - start
        counts = recap(out)
        total = sum(c.get('changed', 0) for c in counts.values())
        right = sorted(counts) == hosts and all(
            c.get('ok') == 1 and c.get('changed') == changed and c.get('failed') == 0 and
            c.get('unreachable') == 0 for c in counts.values())
        files = all(read(os.path.join(world.root, 'fleet', h)) == expected for h in hosts)
        check(rc == 0 and right and files and total == changed * len(hosts),
              'fleet of %d hosts, forks 10, %s run: changed=%d in %.1f s' % (len(hosts), run, total, took),
              out if not right else 'status %d, files right: %s' % (rc, files))


def run_installer(world):
    d = world.fresh('installed')
    script = os.path.join(HERE, 'installer.sh')
    env = world.env()
    for target, status, result in ((d, 0, 'set up'), (d + 'x', 3, None), (d, 0, 'again')):
        r = subprocess.run(['sh', script, target], env=env, capture_output=True, text=True)
        said = 'installer: %s/config.dat set up' % target in r.stdout
        check(r.returncode == status and said == (status == 0),
              'set -eu installer, %s: status %d' % ('a mistyped DIR' if status else result, r.returncode),
              r.stdout + r.stderr)
    expected = example_with(world.example, {'support': 'C:/DRAW/SUPPORT', 'cdlpath': 'C:/DRAW/LIB',
                                            'cdestar': 'SCREEN,MOUSE,PLOTTER'})
    record = os.path.join(d, 'cfgset.added')
    added = open(record).read() if os.path.exists(record) else None
    check(read(d) == expected and added == 'PLOTTER\n',
          'set -eu installer: config.dat set, PLOTTER recorded once', repr(read(d)) + repr(added))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cfgset', required=True)
    parser.add_argument('--source', default=os.path.dirname(os.path.dirname(HERE)))
    parser.add_argument('--only', help='the runs whose name or group holds this text')
    args = parser.parse_args()
    start = time.monotonic()
    world = World(os.path.abspath(args.cfgset), os.path.abspath(args.source))
    wanted = lambda name: not args.only or args.only in name  # noqa: E731
    # A run comes with the runs before it on its file.
    chosen = {c['dir'] for c in CASES if wanted('cases ' + c['name'])}
    CASES[:] = [c for c in CASES if c['dir'] in chosen]
    try:
        for group, run in (('docs', lambda: check_docs(world, check)),
                           ('cases', lambda: run_cases(world)),
                           ('fleet', lambda: run_fleet(world)),
                           ('readme', lambda: run_readme_example(world, check, os.path.join(args.source, 'README.md'))),
                           ('readme', lambda: run_readme_command_task(world, check, os.path.join(args.source, 'README.md'))),
                           ('library', lambda: run_library_copy(world, check)),
                           ('installer', lambda: run_installer(world))):
            if group == 'cases' or wanted(group):
                run()
    finally:
        shutil.rmtree(world.root, ignore_errors=True)
    print('%d failed, %.1f s' % (len(failures), time.monotonic() - start))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
