"""What a user reads of the modules: ansible-doc's pages, their examples,
the README's playbook, the tarball; ansible_test.py runs these."""
import glob
import json
import os
import re
import shutil
import subprocess
import tarfile

from cases import example_with

MODULES = ('cfgset', 'cfgset_info')
# Imports the module with an AnsibleModule that only keeps what it is given.
SPEC_PROBE = r'''
import json, runpy, sys, ansible.module_utils.basic as basic
class Probe:
    def __init__(self, **kw):
        print(json.dumps(kw['argument_spec']))
        sys.exit(0)
basic.AnsibleModule = Probe
runpy.run_path(sys.argv[1], run_name='__main__')
'''
# What the README's playbook sets, as config.dat then holds it.
README_VALUES = {'support': 'D:/DRAW/SUPPORT', 'cdlpath': '/opt/draw/lib',
                 'cdestar': 'SCREEN,MOUSE,PLOTTER'}


def ansible_python():
    with open(shutil.which('ansible-playbook')) as f:
        return f.readline()[2:].strip().split()


def module_path(world, name='cfgset'):
    return os.path.join(world.collections, 'ansible_collections/cfgset/cfgset/plugins/modules/%s.py' % name)


def argument_spec(world, name):
    r = subprocess.run(ansible_python() + ['-c', SPEC_PROBE, module_path(world, name)],
                       capture_output=True, text=True)
    return json.loads(r.stdout) if r.returncode == 0 else r.stderr


def check_docs(world, check):
    for name in MODULES:
        check_module_docs(world, check, name)
    check_tarball(world, check)


def check_module_docs(world, check, name):
    module = 'cfgset.cfgset.' + name
    r = subprocess.run(['ansible-doc', module], env=world.env(), capture_output=True, text=True)
    sections = ['OPTIONS', 'ATTRIBUTES', 'NOTES', 'SEE ALSO', 'EXAMPLES', 'RETURN VALUES']
    check(r.returncode == 0 and not r.stderr and all(s in r.stdout for s in sections),
          'ansible-doc renders %s: %s' % (name, ', '.join(sections)), r.stdout + r.stderr)

    r = subprocess.run(['ansible-doc', '--json', module], env=world.env(), capture_output=True, text=True)
    doc = json.loads(r.stdout)[module]
    documented = {name: (o.get('type'), o.get('default'), o.get('choices'), o.get('required', False))
                  for name, o in doc['doc']['options'].items()}
    options = argument_spec(world, name)
    taken = options if isinstance(options, str) else {
        name: (o.get('type'), o.get('default'), o.get('choices'), o.get('required', False))
        for name, o in options.items()}
    check(documented == taken, '%s: the documented options are the argument_spec: %s' % (
        name, ', '.join(sorted(documented))), 'documented %s\ntaken %s' % (documented, taken))
    returned = sorted(doc['return'])
    check(set(returned) >= {'outcome', 'reason', 'rc', 'changed_keys', 'stdout', 'path'} if name == 'cfgset'
          else {'config', 'path', 'rc'}, '%s: RETURN documents %s' % (name, ', '.join(returned)))

    # The examples as the tasks of a play: each must name the module right.
    examples = os.path.join(world.root, 'examples-%s.yml' % name)
    with open(examples, 'w') as f:
        f.write('- hosts: localhost\n  gather_facts: false\n  tasks:\n')
        f.write(re.sub(r'(?m)^(?=.)', '    ', doc['examples']))
    r = subprocess.run(['ansible-playbook', '--syntax-check', examples], env=world.env(),
                       capture_output=True, text=True)
    check(r.returncode == 0, "%s: ansible-doc's EXAMPLES pass ansible-playbook --syntax-check" % name,
          r.stdout + r.stderr)


def check_tarball(world, check):
    """What the built tarball ships: the licence, the changelog, no test output."""
    tarball = glob.glob(os.path.join(world.root, 'dist', 'cfgset-cfgset-*.tar.gz'))[0]
    with tarfile.open(tarball) as t:
        names = t.getnames()
        shipped = t.extractfile('LICENSE').read() if 'LICENSE' in names else None
        manifest = json.load(t.extractfile('MANIFEST.json'))['collection_info']
    with open(os.path.join(world.top, 'LICENSE'), 'rb') as f:
        licence = f.read()
    check(shipped == licence and 'CHANGELOG.rst' in names and 'tests/sanity/ignore-2.14.txt' in names and
          not any(n.startswith('tests/output') for n in names) and manifest['repository'] and
          'tools' in manifest['tags'],
          'the tarball ships LICENSE as the source has it, CHANGELOG.rst, the sanity ignores, '
          'no tests/output; MANIFEST names the repository and the tag tools', '\n'.join(names))


def readme_playbook(readme):
    """The README's block fenced as ```yaml playbook."""
    with open(readme) as f:
        m = re.search(r'^```yaml playbook\n(.*?)^```$', f.read(), re.S | re.M)
    return m.group(1) if m else None


def run_readme_example(world, check, readme):
    """The README's playbook as written, against three hosts of the group,
    each with its own directory in the inventory: nothing of the play may
    send them all to one place."""
    text = readme_playbook(readme)
    if not check(text is not None, "README's ```yaml playbook block found"):
        return
    with open(os.path.join(world.playbooks, 'readme.yml'), 'w') as f:
        f.write(text)
    group = re.search(r'^- hosts: (\S+)', text, re.M).group(1)
    dirs = {host: world.fresh('readme-' + host) for host in ('ws1', 'ws2', 'ws3')}
    inventory = os.path.join(world.root, 'readme.ini')
    with open(inventory, 'w') as f:
        f.write('[%s]\n' % group)
        for host, d in dirs.items():
            f.write('%s cad_dir=%s ansible_connection=local '
                    'ansible_python_interpreter="{{ ansible_playbook_python }}"\n' % (host, d))
    for run, changed in (('first', '2'), ('second', '0')):
        rc, out = world.playbook('readme.yml', inventory=inventory)
        counts = dict(re.findall(r'^(ws\d) +: .*?changed=(\d+)', out.split('PLAY RECAP')[-1], re.M))
        check(rc == 0 and counts == {host: changed for host in dirs},
              "README's playbook, %s run: changed=%s on each of three hosts" % (run, changed), out)
    for host, d in dirs.items():
        with open(os.path.join(d, 'config.dat'), 'rb') as f:
            check(f.read() == example_with(world.example, README_VALUES),
                  "README's playbook leaves %s's own config.dat with %s" % (host, README_VALUES))


def run_readme_command_task(world, check, readme):
    """The ```yaml command-task of docs/recipes.md (README's recipes), the
    command module on --porcelain --strict, as the task of a play, its
    /opt/cad a copy of the example."""
    with open(os.path.join(os.path.dirname(readme), 'docs', 'recipes.md')) as f:
        m = re.search(r'^```yaml command-task\n(.*?)^```$', f.read(), re.S | re.M)
    if not check(m is not None, "README's ```yaml command-task block found"):
        return
    d = world.fresh('readme-command')
    with open(os.path.join(world.playbooks, 'readme-command.yml'), 'w') as f:
        f.write('- hosts: localhost\n  gather_facts: false\n  tasks:\n')
        f.write(re.sub(r'(?m)^(?=.)', '    ', m.group(1).replace('/opt/cad', d)))
    for run, changed in (('first', '1'), ('second', '0')):
        rc, out = world.playbook('readme-command.yml')
        check(rc == 0 and set(re.findall(r'changed=(\d+)', out.split('PLAY RECAP')[-1])) == {changed},
              "README's command task, %s run: changed=%s" % (run, changed), out)
    world.fresh('readme-command', example_with(world.example, {'support': 'C:/OTHER'}))
    os.chmod(os.path.join(d, 'config.dat'), 0o444)
    rc, out = world.playbook('readme-command.yml')
    check(rc != 0 and 'failed=1' in out, "README's command task on a read-only config.dat: failed", out)


def run_library_copy(world, check):
    """The module file copied into library/ beside a playbook, as `cfgset`."""
    beside = os.path.join(world.root, 'copied')
    os.makedirs(os.path.join(beside, 'library'))
    shutil.copy(module_path(world), os.path.join(beside, 'library', 'cfgset.py'))
    d = world.fresh('copied-target')
    playbook = os.path.join(beside, 'play.yml')
    with open(playbook, 'w') as f:
        f.write('- hosts: localhost\n  gather_facts: false\n  tasks:\n'
                '    - cfgset: {dir: "%s", key: cdestar, value: PLOTTER}\n' % d)
    rc, out = world.playbook(playbook)
    with open(os.path.join(d, 'config.dat'), 'rb') as f:
        written = f.read() == example_with(world.example, {'cdestar': 'SCREEN,MOUSE,PLOTTER'})
    check(rc == 0 and 'changed: [localhost]' in out and written,
          'the module copied into library/ runs as cfgset', out)
