#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: (c) 2026, the cfgset developers
# MIT License (see LICENSE)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: cfgset_info
short_description: Read settings of a DOS-style config.dat with cfgset
version_added: "1.3.0"
description:
  - Runs C(cfgset --get) on the managed host for each key asked, and
    returns the value the first line of that key holds in
    C(DIR/config.dat), as stored, without its quotes.
  - Reads only; never reports a change.
options:
  dir:
    description:
      - The directory that holds C(config.dat), as the program takes it
        (backslashes are taken as C(/)).
    type: path
    required: true
  keys:
    description:
      - The keys to read, each one of C(support), C(cdlpath), C(macpath),
        C(ptnpath), C(prtpath), C(cdepath), C(lsppath) or C(cdestar).
      - A key cfgset does not know fails the task; a key that no line
        holds is returned with I(found=false).
    type: list
    elements: str
    required: true
    aliases: [key]
  executable:
    description:
      - The program to run, a name looked up on the managed host's C(PATH)
        or a path (C(~) expanded).
      - One that is not there fails the task with a message naming it.
    type: path
    default: cfgset
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: it writes nothing in any mode.
  diff_mode:
    support: none
  platform:
    platforms: posix
notes:
  - A path key's value comes back as cfgset stored it, each C(\) written as
    C(/); C(cdestar)'s is the whole list, commas and all.
  - Needs cfgset 1.2.0 or later on the managed host (C(--get)).
requirements:
  - cfgset 1.2.0 or later on the managed host
seealso:
  - module: cfgset.cfgset.cfgset
author:
  - cfgset developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Where the drawing package looks for its support files
  cfgset.cfgset.cfgset_info:
    dir: /opt/draw
    keys: [support, cdestar, lsppath]
  register: draw

- name: Load the plotter driver only where the support path is the new one
  cfgset.cfgset.cfgset:
    dir: /opt/draw
    key: cdestar
    value: PLOTTER
  when: draw.config.support.value == '/opt/draw/support'

- name: Say whether a line holds the key at all
  ansible.builtin.debug:
    msg: "{{ draw.config.lsppath.value if draw.config.lsppath.found else 'no line holds lsppath' }}"
'''

RETURN = r'''
config:
  description:
    - One entry for each key asked, by key.
  returned: success
  type: dict
  contains:
    value:
      description: The value, decoded as UTF-8; null when no line holds the key.
      type: str
    found:
      description: Whether a line holds the key.
      type: bool
  sample: {support: {value: C:/DRAW/SUPPORT, found: true}, lsppath: {value: null, found: false}}
path:
  description: The file read, C(DIR/config.dat).
  returned: always
  type: str
  sample: /opt/draw/config.dat
rc:
  description: The exit status of the run that failed; C(2) for a key
    cfgset does not know, C(3) when there is no C(config.dat).
  returned: failure, when the program ran
  type: int
  sample: 3
'''

import os
import signal

from ansible.module_utils.basic import AnsibleModule

# cfgset --get's status when no line holds the key.
NO_LINE = 4


def find_executable(module):
    """The program to run, or a failure that names it."""
    name = module.params['executable']
    if '\0' in name:
        module.fail_json(msg='executable holds a NUL')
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


def failure(cmd, rc, err):
    words = err.decode('utf-8', 'replace').strip()
    if rc < 0:
        try:
            name = signal.Signals(-rc).name
        except ValueError:
            name = 'signal %d' % -rc
        words = '%s was killed by %s (signal %d)' % (cmd[0], name, -rc)
    return words or '%s --get ended with status %d' % (cmd[0], rc)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            dir=dict(type='path', required=True),
            keys=dict(type='list', elements='str', required=True, aliases=['key'], no_log=False),
            executable=dict(type='path', default='cfgset'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    path = os.path.join(p['dir'].replace('\\', '/'), 'config.dat')
    for what, text in [('dir', p['dir'])] + [('key %r' % k, k) for k in p['keys']]:
        if '\0' in text:
            module.fail_json(msg='%s holds a NUL' % what, path=path)
    executable = find_executable(module)
    config = {}
    for key in p['keys']:
        cmd = [executable, '--get', '--', p['dir'], key]
        rc, out, err = module.run_command(cmd, encoding=None, expand_user_and_vars=False)
        if rc == NO_LINE:
            config[key] = dict(value=None, found=False)
        elif rc == 0:
            config[key] = dict(value=out.decode('utf-8', 'replace')[:-1], found=True)
        else:
            module.fail_json(msg=failure(cmd, rc, err), cmd=cmd, rc=rc, path=path, config=config)
    module.exit_json(changed=False, config=config, path=path)


if __name__ == '__main__':
    main()
