#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: (c) 2026, the cfgset developers
# MIT License (see LICENSE)
# SPDX-License-Identifier: MIT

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
    one line per setting, each with that setting's outcome (C(changed),
    C(unchanged), C(skipped), C(failed), C(refused)) and reason, and what
    became of the file (C(replaced) or C(kept)).
  - The task is C(changed) when the file was replaced (in check mode,
    would be), also for its line ends alone.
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
      - The value for I(key), a string. For a path key it replaces the
        quoted value; for C(cdestar) it is added to the list unless listed
        already, or with I(state=absent) taken out of it.
      - A value that is not a string fails the task, naming the key; quote
        it, as YAML reads C(1.10) as C(1.1), C(010) as C(8) and C(yes) as
        C(true) without a word.
      - A NUL fails the task; cfgset refuses a double quote, CR, LF or
        Ctrl-Z (C(refused), reason C(value)).
    type: raw
  settings:
    description:
      - A mapping of keys to values, applied in the order given, in one run
        of the program (C(--set)) and one replacement of the file, all or
        none.
      - Each value must be a string, as for I(value); a value that is not
        fails the task, naming its key.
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
        or a path (C(~) expanded).
      - One that is not there fails the task with a message naming it, and
        no I(rc).
    type: path
    default: cfgset
  backup:
    description:
      - Keep the old C(config.dat) as C(config.dat.PID.DATE@TIME~) beside
        it, when the run replaces it, and only then, as the file modules
        do; its name is returned as I(backup_file).
      - cfgset makes it itself (C(--backup)), under its lock, right before
        the rename, so that no other writer comes in between; a hard link
        where the file system has them, else a copy with the old owner and
        mode.
    type: bool
    default: false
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
    details: the old and the new file as I(before) and I(after), their
      bytes as they are, CRs included, from the unified diff the program
      prints with C(--diff) applied to the file read just before the run.
  platform:
    platforms: posix
notes:
  - Needs cfgset 1.3.0 or later on the managed host, whose porcelain
    lines say whether the file was replaced. An older program fails the
    task with a message saying so.
  - The diff is decoded as UTF-8 for display, any other byte shown as a
    replacement character; its lines keep the file's CR.
  - When the file read before the run is not the one the program changed
    (another program wrote it in between), the program's own diff is shown
    instead, as I(prepared).
requirements:
  - cfgset 1.3.0 or later on the managed host
seealso:
  - module: cfgset.cfgset.cfgset_info
  - module: ansible.builtin.lineinfile
  - module: community.general.ini_file
author:
  - cfgset developers (!UNKNOWN)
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

- name: Several paths in one replacement of the file, the old one kept
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    backup: true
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
    - The most serious of the settings' outcomes, in the order
      C(failed), C(refused), C(skipped), C(changed), C(unchanged).
  returned: when the program printed its porcelain lines
  type: str
  sample: changed
reason:
  description:
    - The program's reason for I(outcome) (of the first setting that had
      it); C(-) when there is none. One of C(missing), C(not-regular),
      C(read-only), C(not-permitted), C(no-temp), C(unknown-key),
      C(no-line), C(io), C(not-durable), C(not-ours), C(write-lost), C(value),
      C(usage).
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
    - One entry per setting, in the order given, as the program reported
      it, about that setting alone.
  returned: when the program printed its porcelain lines
  type: list
  elements: dict
  contains:
    key:
      description: The key.
      type: str
    outcome:
      description: C(changed) (a line of its key was edited), C(unchanged),
        C(skipped), C(failed) or C(refused).
      type: str
    reason:
      description: Its reason, or C(-).
      type: str
    lines:
      description: How many lines of its key changed, or none.
      type: int
  sample: [{key: support, outcome: changed, reason: "-", lines: 1}]
backup_file:
  description: The old file, kept, when I(backup=true) and the file was
    replaced; through a link, beside the file it names.
  returned: when backup is true and the file was replaced
  type: str
  sample: /opt/draw/config.dat.2471.2026-12-21@14:03:59~
changed_keys:
  description: The keys whose lines changed (or would, in check mode), in
    the order given.
  returned: when the program printed its porcelain lines
  type: list
  elements: str
  sample: [support]
path:
  description: The file the program was given, C(DIR/config.dat).
  returned: when the program ran
  type: str
  sample: /opt/draw/config.dat
stdout:
  description: What the program wrote on its standard output, the
    porcelain lines and the diff, decoded as UTF-8.
  returned: when the program ran
  type: str
  sample: "changed\t-\tsupport\t1"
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

import os
import re
import signal
import time

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import string_types

OUTCOMES = ('changed', 'unchanged', 'skipped', 'failed', 'refused')
# What became of config.dat, the fifth field of every line.
FILE_FATES = ('replaced', 'kept')
# The outcome that speaks for a run of several settings: the most serious.
SEVERITY = ('failed', 'refused', 'skipped', 'changed', 'unchanged')
HUNK = re.compile(br'^@@ -(\d+)(?:,(\d+))? \+\d+(?:,\d+)? @@')
# YAML's own reading of an unquoted value, which cfgset would store as it is.
QUOTE_IT = 'quote it: YAML reads 1.10 as 1.1, 010 as 8 and yes as True'


def command_line(module, executable):
    p = module.params
    cmd = [executable, '--porcelain']
    if p['strict']:
        cmd.append('--strict')
    if module.check_mode:
        cmd.append('--dry-run')
    if module._diff:
        cmd.append('--diff')
    if p['backup']:
        cmd.append('--backup=' + backup_name())
    if p['state'] == 'absent':
        return cmd + ['--remove', '--', p['dir'], p['key'], p['value']]
    if p['settings'] is not None:
        cmd += ['--set', '--', p['dir']]
        for key, value in p['settings'].items():
            cmd += [key, value]
        return cmd
    return cmd + ['--', p['dir'], p['key'], p['value']]


def backup_name():
    # The name the file modules give a backup (AnsibleModule.backup_local).
    return 'config.dat.%d.%s' % (os.getpid(), time.strftime('%Y-%m-%d@%H:%M:%S~', time.localtime()))


def parse_porcelain_line(line):
    """One setting's line as a dict, or None when the line is not one."""
    fields = line.split('\t')
    # Later versions may append fields; the first five keep their meaning.
    if len(fields) < 4 or fields[0] not in OUTCOMES:
        return None
    lines = int(fields[3]) if fields[3].isdigit() else None
    # A cfgset older than 1.3.0 has no fifth field.
    file = fields[4] if len(fields) > 4 and fields[4] in FILE_FATES else None
    backup = fields[5] if len(fields) > 5 and fields[5] != '-' else None
    return {'outcome': fields[0], 'reason': fields[1], 'key': fields[2], 'lines': lines, 'file': file,
            'backup': backup}


def parse_output(stdout):
    """The porcelain lines and the diff before them.  No diff line can pass
    for a porcelain line, as each begins with its mark."""
    settings = []
    diff = []
    for line in text_lines(stdout):
        entry = parse_porcelain_line(line.rstrip(b'\n').decode('utf-8', 'replace'))
        if entry is None:
            diff.append(line)
        else:
            settings.append(entry)
    return settings, b''.join(diff)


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


def text_lines(data):
    """DATA's lines with their LF; a CR stays part of its line."""
    return re.findall(br'[^\n]*\n|[^\n]+$', data)


def hunks(diff):
    """DIFF's hunks: the index of each one's first old line, and its marked
    lines, a line's LF taken off where the diff says there is none."""
    found = []
    for line in text_lines(diff):
        m = HUNK.match(line)
        if m:
            start = int(m.group(1))
            # An empty range names the line before it.
            found.append((start if m.group(2) == b'0' else start - 1, []))
        elif found and line[:1] in (b' ', b'-', b'+'):
            found[-1][1].append([line[:1], line[1:]])
        elif found and found[-1][1] and line.startswith(b'\\') and found[-1][1][-1][1].endswith(b'\n'):
            found[-1][1][-1][1] = found[-1][1][-1][1][:-1]
    return found


def patched(before, diff):
    """BEFORE with the unified DIFF applied, or None when it does not fit:
    the file was not what the program read."""
    old = text_lines(before)
    new = []
    pos = 0
    found = hunks(diff)
    for begin, body in found:
        if begin < pos:
            return None
        new += old[pos:begin]
        pos = begin
        for mark, line in body:
            if mark != b'+':
                if pos >= len(old) or old[pos] != line:
                    return None
                pos += 1
            if mark != b'-':
                new.append(line)
    return b''.join(new + old[pos:]) if found else None


def kind(value):
    return {bool: 'a boolean', int: 'a number', float: 'a number', list: 'a list', dict: 'a mapping'}.get(
        type(value), 'a %s' % type(value).__name__)


def refuse_unsent(module, what, text):
    # A NUL cannot be passed to a program at all; cfgset refuses the rest.
    if '\0' in text:
        module.fail_json(msg='%s holds a NUL, which config.dat cannot store' % what)


def check_arguments(module):
    """Fails on what cfgset cannot be given; the number of settings."""
    p = module.params
    refuse_unsent(module, 'dir', p['dir'])
    if p['settings'] is not None:
        if p['state'] == 'absent':
            module.fail_json(msg='state=absent takes key=cdestar and a value, not settings')
        if not p['settings']:
            module.fail_json(msg='settings holds no key')
        empty = [str(k) for k, v in p['settings'].items() if v is None]
        if empty:
            module.fail_json(msg='settings gives no value for %s' % ', '.join(empty))
        for key, value in p['settings'].items():
            if not isinstance(key, string_types):
                module.fail_json(msg='settings: the key %r is %s, not a name' % (key, kind(key)))
            refuse_unsent(module, 'settings: the key %r' % key, key)
            if not isinstance(value, string_types):
                module.fail_json(msg='settings: the value of %s is %s (%r), not a string; %s' % (
                    key, kind(value), value, QUOTE_IT))
            refuse_unsent(module, 'settings: the value of %s' % key, value)
        return len(p['settings'])
    if p['key'] is None or p['value'] is None:
        module.fail_json(msg='key and value are needed, or settings')
    if not isinstance(p['value'], string_types):
        module.fail_json(msg='the value of %s is %s (%r), not a string; %s' % (
            p['key'], kind(p['value']), p['value'], QUOTE_IT))
    refuse_unsent(module, 'key', p['key'])
    refuse_unsent(module, 'the value of %s' % p['key'], p['value'])
    if p['state'] == 'absent' and p['key'] != 'cdestar':
        module.fail_json(msg='state=absent takes a value out of the list key cdestar only, not %s' % p['key'])
    return 1


def find_executable(module):
    """The program to run, or a failure that names it; never a status of cfgset's."""
    name = module.params['executable']
    refuse_unsent(module, 'executable', name)
    if '/' not in name:
        found = module.get_bin_path(name)
        if found is None:
            module.fail_json(msg='executable %s: not found on the PATH of the managed host' % name)
        return found
    if not os.path.exists(name):
        module.fail_json(msg='executable %s: no such file' % name)
    if os.path.isdir(name) or not os.access(name, os.X_OK):
        module.fail_json(msg='executable %s: not a program this user may run' % name)
    return name


def killed(rc):
    """The words for a run ended by a signal, or None."""
    if rc >= 0:
        return None
    try:
        name = signal.Signals(-rc).name
    except ValueError:
        name = 'signal %d' % -rc
    return 'killed by %s (signal %d)' % (name, -rc)


def read_file(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except (IOError, OSError):
        return None


def file_diff(path, before, diff):
    """The diff in the file modules' form, or the program's own when the
    file read beforehand is not the one it changed."""
    after = patched(before, diff) if before is not None else None
    if after is None:
        return dict(prepared=diff.decode('utf-8', 'replace'))
    return dict(before=before.decode('utf-8', 'replace'), after=after.decode('utf-8', 'replace'),
                before_header=path, after_header=path)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            dir=dict(type='path', required=True),
            key=dict(type='str', no_log=False),
            value=dict(type='raw'),
            settings=dict(type='dict'),
            state=dict(type='str', default='present', choices=['present', 'absent']),
            executable=dict(type='path', default='cfgset'),
            strict=dict(type='bool', default=True),
            backup=dict(type='bool', default=False),
        ),
        mutually_exclusive=[('settings', 'key'), ('settings', 'value')],
        supports_check_mode=True,
    )
    pairs = check_arguments(module)
    cmd = command_line(module, find_executable(module))
    # cfgset takes a backslash in DIR as a /.
    path = os.path.join(module.params['dir'].replace('\\', '/'), 'config.dat')
    before = read_file(path) if module._diff else None
    # Bytes, not text: a value or a diff line may be in a DOS code page.
    # No expansion either: a value is passed as it was written, $ and all.
    rc, out, err = module.run_command(cmd, encoding=None, expand_user_and_vars=False)
    stderr = err.decode('utf-8', 'replace').strip()

    settings, diff = parse_output(out)
    result = dict(cmd=cmd, rc=rc, stdout=out.decode('utf-8', 'replace'), stderr=stderr, path=path, changed=False)
    signalled = killed(rc)
    if signalled:
        module.fail_json(msg='%s was %s%s' % (cmd[0], signalled, ': ' + stderr if stderr else ''), **result)
    if any(e['file'] is None for e in settings):
        module.fail_json(msg='%s is older than 1.3.0: its porcelain lines have no fifth field '
                         '(replaced or kept); the module needs cfgset 1.3.0 or later' % cmd[0], **result)
    # A refused call may print one line for the whole call; a run that
    # succeeded prints them all.
    if not settings or (rc == 0 and len(settings) != pairs):
        module.fail_json(msg=stderr or '%s printed %d of the %d porcelain lines expected (status %d): '
                         'not cfgset 1.3.0 or later?' % (cmd[0], len(settings), pairs, rc), **result)

    outcome, reason = summary(settings)
    result.update(changed=any(e['file'] == 'replaced' for e in settings), outcome=outcome, reason=reason,
                  settings=[dict((k, e[k]) for k in ('key', 'outcome', 'reason', 'lines')) for e in settings],
                  changed_keys=[e['key'] for e in settings if e['outcome'] == 'changed'],
                  msg='; '.join(describe(e) for e in settings))
    kept = settings[0]['backup']
    if kept and not module.check_mode:
        # Beside the file itself, where cfgset puts it, config.dat a link or not.
        result['backup_file'] = os.path.join(os.path.dirname(os.path.realpath(path)), kept)
    if module._diff and diff.strip():
        result['diff'] = file_diff(path, before, diff)

    failed = rc != 0 or outcome in ('failed', 'refused')
    if failed or (module.params['strict'] and outcome == 'skipped'):
        if stderr:
            result['msg'] = stderr
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
