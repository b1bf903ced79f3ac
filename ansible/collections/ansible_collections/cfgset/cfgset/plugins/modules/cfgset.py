#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the cfgset developers
# MIT License (see LICENSE in the cfgset source)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: cfgset
short_description: Set a setting in a DOS-style config.dat with cfgset
version_added: "1.2.0"
description:
  - Runs the C(cfgset) program on the managed host to set one or several
    settings in C(DIR/config.dat), or to take a value out of its list
    key C(cdestar).
  - Decides what happened from the program's C(--porcelain) lines only,
    one line per setting, with an outcome (C(changed), C(unchanged),
    C(skipped), C(failed), C(refused)) and a reason.
  - In check mode the program runs with C(--dry-run) and writes nothing;
    in diff mode it runs with C(--diff) and its unified diff is shown.
  - The file is replaced whole or not at all, and only when a byte would
    differ; a second run with the same settings reports C(ok).
options:
  dir:
    description:
      - The directory that holds C(config.dat), as the program takes it
        (backslashes are taken as C(/)).
    type: path
    required: true
  key:
    description:
      - The key of the setting, one of C(support), C(cdlpath), C(macpath),
        C(ptnpath), C(prtpath), C(cdepath), C(lsppath) (path keys) or
        C(cdestar) (the list key).
      - A key the program does not know is skipped, which fails the task
        when I(strict=true).
      - Mutually exclusive with I(settings).
    type: str
  value:
    description:
      - The value for I(key). For a path key it replaces the quoted value;
        for C(cdestar) it is added to the list unless listed already, or
        with I(state=absent) taken out of it.
    type: str
  settings:
    description:
      - A mapping of keys to values, applied in the order given, in one run
        of the program (C(--set)) and one replacement of the file, all or
        none.
      - Values are passed as strings; quote a value that YAML would read
        as a boolean or a number.
      - Mutually exclusive with I(key) and I(value); only with
        I(state=present).
    type: dict
  state:
    description:
      - C(present) sets the value (adds it to the list for C(cdestar)).
      - C(absent) takes I(value) out of the C(cdestar) list (C(--remove)),
        as whole items, every occurrence; only I(key=cdestar) takes it.
    type: str
    choices: [present, absent]
    default: present
  executable:
    description:
      - The program to run, a name looked up on the managed host's C(PATH)
        or a path.
    type: str
    default: cfgset
  strict:
    description:
      - With C(true) the program runs with C(--strict), and a C(skipped)
        outcome (no C(config.dat), an unknown key, no line for the key, a
        file that cannot be written) fails the task with the program's
        message; nothing is written then.
      - With C(false) a skipped setting leaves the task C(ok) and
        unchanged; I(outcome) and I(reason) say why.
    type: bool
    default: true
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: runs the program with C(--dry-run), which decides and
      reports as a real run would and writes nothing.
  diff_mode:
    support: full
    details: the unified diff of the old and the new file, as the program
      prints it with C(--diff).
  platform:
    platforms: posix
notes:
  - Needs cfgset 1.2.0 or later on the managed host (C(--porcelain),
    C(--strict), C(--dry-run), C(--diff), C(--remove), C(--set)). An older
    program prints no porcelain lines, which fails the task.
  - The diff is decoded as UTF-8 for display, any other byte shown as a
    replacement character; its lines keep the file's CR.
requirements:
  - cfgset 1.2.0 or later on the managed host
author:
  - cfgset developers
'''

EXAMPLES = r'''
- name: The support path of the drawing package
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    key: support
    value: 'D:\DRAW\SUPPORT'

- name: Load the plotter driver at start
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    key: cdestar
    value: PLOTTER

- name: Several paths in one replacement of the file
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    settings:
      support: /opt/draw/support
      cdlpath: /opt/draw/lib
      macpath: /opt/draw/macros

- name: The uninstaller takes the driver out of the list again
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    key: cdestar
    value: PLOTTER
    state: absent

- name: Where config.dat may be missing, do not fail
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    key: units
    value: metric
    strict: false
  register: r

- name: Say why nothing changed
  ansible.builtin.debug:
    msg: "{{ r.outcome }} ({{ r.reason }})"
  when: not r.changed
'''

RETURN = r'''
outcome:
  description:
    - What the run did to the file, the most serious of the settings'
      outcomes, in the order C(failed), C(refused), C(skipped), C(changed),
      C(unchanged).
  returned: when the program printed its porcelain lines
  type: str
  sample: changed
reason:
  description:
    - The program's reason for I(outcome) (of the first setting that had
      it); C(-) when there is none. One of C(missing), C(not-regular),
      C(read-only), C(not-permitted), C(no-temp), C(unknown-key),
      C(no-line), C(io), C(not-durable), C(value), C(usage).
  returned: when the program printed its porcelain lines
  type: str
  sample: "-"
msg:
  description:
    - What happened, in words; on failure the program's own message.
  returned: always
  type: str
  sample: "support: changed, 1 line"
rc:
  description:
    - The program's exit status; C(0) when it changed or kept the file,
      C(1) on failure, C(2) for a refused call or an unknown key, C(3)
      when there is no config.dat, C(4) when no line holds the key, C(5)
      when the file cannot be written.
  returned: when the program ran
  type: int
  sample: 0
settings:
  description:
    - One entry per setting, in the order given, as the program reported it.
  returned: when the program printed its porcelain lines
  type: list
  elements: dict
  contains:
    key:
      description: The key.
      type: str
    outcome:
      description: C(changed), C(unchanged), C(skipped), C(failed) or C(refused).
      type: str
    reason:
      description: Its reason, or C(-).
      type: str
    lines:
      description: How many lines changed, or none.
      type: int
  sample: [{key: support, outcome: changed, reason: "-", lines: 1}]
cmd:
  description: The command line that was run.
  returned: when the program ran
  type: list
  elements: str
  sample: [cfgset, --porcelain, --strict, --, /opt/draw, support, /opt/draw/support]
stderr:
  description: What the program wrote on its standard error.
  returned: when the program ran
  type: str
  sample: ""
'''

from ansible.module_utils.basic import AnsibleModule

OUTCOMES = ('changed', 'unchanged', 'skipped', 'failed', 'refused')
# The outcome that speaks for a run of several settings: the most serious.
SEVERITY = ('failed', 'refused', 'skipped', 'changed', 'unchanged')


def command_line(module, executable):
    p = module.params
    cmd = [executable, '--porcelain']
    if p['strict']:
        cmd.append('--strict')
    if module.check_mode:
        cmd.append('--dry-run')
    if module._diff:
        cmd.append('--diff')
    if p['state'] == 'absent':
        return cmd + ['--remove', '--', p['dir'], p['key'], p['value']]
    if p['settings'] is not None:
        cmd += ['--set', '--', p['dir']]
        for key, value in p['settings'].items():
            cmd += [str(key), str(value)]
        return cmd
    return cmd + ['--', p['dir'], p['key'], p['value']]


def parse_porcelain_line(line):
    """One pair's line as a dict, or None when the line is not one."""
    fields = line.split('\t')
    # Later versions may append fields; the first four keep their meaning.
    if len(fields) < 4 or fields[0] not in OUTCOMES:
        return None
    lines = int(fields[3]) if fields[3].isdigit() else None
    return {'outcome': fields[0], 'reason': fields[1], 'key': fields[2], 'lines': lines}


def parse_output(stdout, pairs):
    """The diff, then the porcelain lines of PAIRS settings, which come last."""
    text = stdout.split('\n')
    if text and text[-1] == '':
        text.pop()
    settings = []
    for line in text[max(len(text) - pairs, 0):]:
        entry = parse_porcelain_line(line)
        if entry is None:
            return [], stdout
        settings.append(entry)
    diff = '\n'.join(text[:len(text) - len(settings)])
    return settings, diff + '\n' if diff else ''


def summary(settings):
    for outcome in SEVERITY:
        for entry in settings:
            if entry['outcome'] == outcome:
                return outcome, entry['reason']
    return None, None


def describe(entry):
    words = '%s: %s' % (entry['key'], entry['outcome'])
    if entry['reason'] != '-':
        words += ' (%s)' % entry['reason']
    if entry['lines'] is not None:
        words += ', %d line%s' % (entry['lines'], '' if entry['lines'] == 1 else 's')
    return words


def check_arguments(module):
    p = module.params
    if p['settings'] is not None:
        if p['state'] == 'absent':
            module.fail_json(msg='state=absent takes key=cdestar and a value, not settings')
        if not p['settings']:
            module.fail_json(msg='settings holds no key')
        empty = [k for k, v in p['settings'].items() if v is None]
        if empty:
            module.fail_json(msg='settings gives no value for %s' % ', '.join(map(str, empty)))
        return len(p['settings'])
    if p['key'] is None or p['value'] is None:
        module.fail_json(msg='key and value are needed, or settings')
    if p['state'] == 'absent' and p['key'] != 'cdestar':
        module.fail_json(msg='state=absent takes a value out of the list key cdestar only, not %s' % p['key'])
    return 1


def find_executable(module):
    name = module.params['executable']
    if '/' in name:
        return name
    return module.get_bin_path(name, required=True)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            dir=dict(type='path', required=True),
            key=dict(type='str', no_log=False),
            value=dict(type='str'),
            settings=dict(type='dict'),
            state=dict(type='str', default='present', choices=['present', 'absent']),
            executable=dict(type='str', default='cfgset'),
            strict=dict(type='bool', default=True),
        ),
        mutually_exclusive=[('settings', 'key'), ('settings', 'value')],
        supports_check_mode=True,
    )
    pairs = check_arguments(module)
    cmd = command_line(module, find_executable(module))
    # Bytes, not text: a value or a diff line may be in a DOS code page.
    # No expansion either: a value is passed as it was written, $ and all.
    rc, out, err = module.run_command(cmd, encoding=None, expand_user_and_vars=False)
    stdout = out.decode('utf-8', 'replace')
    stderr = err.decode('utf-8', 'replace').strip()

    settings, diff = parse_output(stdout, pairs)
    result = dict(cmd=cmd, rc=rc, stderr=stderr, changed=False)
    # A refused call may print no line; a run that succeeded prints them all.
    if not settings or (rc == 0 and len(settings) != pairs):
        module.fail_json(msg=stderr or '%s printed %d of the %d porcelain lines expected (status %d): '
                         'not cfgset 1.2.0 or later?' % (cmd[0], len(settings), pairs, rc), **result)

    outcome, reason = summary(settings)
    # A run that failed after the rename (not-durable) did change the file.
    changed = any(e['outcome'] == 'changed' or e['reason'] == 'not-durable' for e in settings)
    result.update(changed=changed, outcome=outcome, reason=reason, settings=settings,
                  msg='; '.join(describe(e) for e in settings))
    if module._diff and diff.strip():
        result['diff'] = dict(prepared=diff)

    failed = rc != 0 or outcome in ('failed', 'refused')
    if failed or (module.params['strict'] and outcome == 'skipped'):
        if stderr:
            result['msg'] = stderr
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
