# -*- coding: utf-8 -*-
# Copyright: (c) 2026, the cfgset developers
# SPDX-License-Identifier: MIT
"""Runs a module's main() in the test's process: its arguments set as
Ansible passes them, exit_json and fail_json caught, run_command mocked
with what cfgset would print."""
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import stat

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes


class Exited(Exception):
    pass


class Failed(Exception):
    pass


class Runner:
    """The module's runs: the commands it ran, each answered from ANSWERS."""

    def __init__(self, monkeypatch, tmp_path):
        self.monkeypatch = monkeypatch
        self.calls = []
        self.answers = []
        self.program = str(tmp_path / 'bin' / 'cfgset')
        os.mkdir(str(tmp_path / 'bin'))
        with open(self.program, 'w') as f:
            f.write('#!/bin/sh\nexit 99\n')
        os.chmod(self.program, stat.S_IRWXU)
        monkeypatch.setattr(basic.AnsibleModule, 'exit_json', self.exit_json)
        monkeypatch.setattr(basic.AnsibleModule, 'fail_json', self.fail_json)
        monkeypatch.setattr(basic.AnsibleModule, 'run_command', self.run_command)

    @staticmethod
    def exit_json(module, **result):
        raise Exited(result)

    @staticmethod
    def fail_json(module, **result):
        raise Failed(result)

    def run_command(self, cmd, **kwargs):
        self.calls.append((cmd, kwargs))
        rc, out, err = self.answers.pop(0) if self.answers else (0, b'', b'')
        return rc, to_bytes(out), to_bytes(err)

    def __call__(self, main, args, answers=(), check=False, diff=False):
        """main() on ARGS; (True, result) on success, (False, result) on failure."""
        self.answers = list(answers)
        args = dict(args, _ansible_check_mode=check, _ansible_diff=diff)
        args.setdefault('executable', self.program)
        self.monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args})))
        try:
            main()
        except Exited as e:
            return True, e.args[0]
        except Failed as e:
            return False, e.args[0]
        raise AssertionError('main() returned without exit_json or fail_json')


@pytest.fixture
def run(monkeypatch, tmp_path):
    return Runner(monkeypatch, tmp_path)
