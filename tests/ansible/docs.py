"""What a user reads of the module: ansible-doc's page, its examples, the
README's playbook; ansible_test.py runs these."""
import json
import os
import re
import shutil
import subprocess

from cases import example_with

MODULE = 'cfgset.cfgset.cfgset'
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


def module_path(world):
    return os.path.join(world.collections, 'ansible_collections/cfgset/cfgset/plugins/modules/cfgset.py')


def argument_spec(world):
    r = subprocess.run(ansible_python() + ['-c', SPEC_PROBE, module_path(world)],
                       capture_output=True, text=True)
    return json.loads(r.stdout) if r.returncode == 0 else r.stderr


def check_docs(world, check):
    r = subprocess.run(['ansible-doc', MODULE], env=world.env(), capture_output=True, text=True)
    sections = ['OPTIONS', 'ATTRIBUTES', 'NOTES', 'EXAMPLES', 'RETURN VALUES']
    check(r.returncode == 0 and not r.stderr and all(s in r.stdout for s in sections),
          'ansible-doc renders the module: ' + ', '.join(sections), r.stdout + r.stderr)

    r = subprocess.run(['ansible-doc', '--json', MODULE], env=world.env(), capture_output=True, text=True)
    doc = json.loads(r.stdout)[MODULE]
    documented = {name: (o.get('type'), o.get('default'), o.get('choices'), o.get('required', False))
                  for name, o in doc['doc']['options'].items()}
    options = argument_spec(world)
    taken = options if isinstance(options, str) else {
        name: (o.get('type'), o.get('default'), o.get('choices'), o.get('required', False))
        for name, o in options.items()}
    check(documented == taken, 'the documented options are the argument_spec: %s' % ', '.join(sorted(documented)),
          'documented %s\ntaken %s' % (documented, taken))
    returned = sorted(doc['return'])
    check(set(returned) >= {'outcome', 'reason', 'msg', 'rc'},
          'RETURN documents %s' % ', '.join(returned))

    # The examples as the tasks of a play: each must name the module right.
    examples = os.path.join(world.root, 'examples.yml')
    with open(examples, 'w') as f:
        f.write('- hosts: localhost\n  gather_facts: false\n  tasks:\n')
        f.write(re.sub(r'(?m)^(?=.)', '    ', doc['examples']))
    r = subprocess.run(['ansible-playbook', '--syntax-check', examples], env=world.env(),
                       capture_output=True, text=True)
    check(r.returncode == 0, "ansible-doc's EXAMPLES pass ansible-playbook --syntax-check",
          r.stdout + r.stderr)


def readme_playbook(readme):
    """The README's block fenced as ```yaml playbook."""
    with open(readme) as f:
        m = re.search(r'^```yaml playbook\n(.*?)^```$', f.read(), re.S | re.M)
    return m.group(1) if m else None


def run_readme_example(world, check, readme):
    text = readme_playbook(readme)
    if not check(text is not None, "README's ```yaml playbook block found"):
        return
    with open(os.path.join(world.playbooks, 'readme.yml'), 'w') as f:
        f.write(text)
    group = re.search(r'^- hosts: (\S+)', text, re.M).group(1)
    d = world.fresh('readme')
    inventory = os.path.join(world.root, 'readme.ini')
    with open(inventory, 'w') as f:
        f.write('[%s]\nws1 ansible_connection=local '
                'ansible_python_interpreter="{{ ansible_playbook_python }}"\n' % group)
    for run, changed in (('first', 1), ('second', 0)):
        rc, out = world.playbook('readme.yml', {'cad_dir': d}, inventory=inventory)
        counts = set(re.findall(r'changed=(\d+)', out.split('PLAY RECAP')[-1]))
        check(rc == 0 and (counts == {'0'}) == (changed == 0),
              "README's playbook, %s run: changed=%s" % (run, ','.join(counts)), out)
    with open(os.path.join(d, 'config.dat'), 'rb') as f:
        check(f.read() == example_with(world.example, README_VALUES),
              "README's playbook leaves config.dat with %s" % README_VALUES)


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
