# -*- coding: utf-8 -*-
# Copyright: (c) 2026, the cfgset developers
# SPDX-License-Identifier: MIT
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import pytest

from ansible_collections.cfgset.cfgset.plugins.modules import cfgset_info

DIR = '/srv/cad'
NO_CONFIG = (3, '', 'cfgset: /srv/cad/config.dat: No such file or directory\n')


def test_values_read(run):
    done, result = run(cfgset_info.main, dict(dir=DIR, keys=['support', 'lsppath', 'cdestar']),
                       [(0, 'C:/CAD/SUPPORT\n', ''), (4, '', 'cfgset: no line\n'), (0, 'SCREEN, MOUSE \n', '')],
                       check=True)
    assert done and not result['changed']
    assert result['config'] == {'support': {'value': 'C:/CAD/SUPPORT', 'found': True},
                                'lsppath': {'value': None, 'found': False},
                                'cdestar': {'value': 'SCREEN, MOUSE ', 'found': True}}
    assert [cmd[1:] for cmd, kwargs in run.calls] == [['--get', '--', DIR, k] for k in ('support', 'lsppath', 'cdestar')]


def test_one_key_by_its_alias(run):
    done, result = run(cfgset_info.main, dict(dir=DIR, key='support'), [(0, '\n', '')])
    assert done and result['config'] == {'support': {'value': '', 'found': True}}


@pytest.mark.parametrize('answer, msg, rc', [
    (NO_CONFIG, 'cfgset: /srv/cad/config.dat: No such file or directory', 3),
    ((2, '', "cfgset: key 'units': not a key cfgset knows\n"), "cfgset: key 'units': not a key cfgset knows", 2),
    ((1, '', ''), '--get ended with status 1', 1),
    ((-9, '', ''), 'was killed by SIGKILL (signal 9)', -9),
])
def test_failures(run, answer, msg, rc):
    done, result = run(cfgset_info.main, dict(dir=DIR, keys=['units']), [answer])
    assert not done and msg in result['msg'] and result['rc'] == rc


@pytest.mark.parametrize('args, msg', [
    (dict(dir=DIR, keys=['supp\0rt']), "key 'supp\\x00rt' holds a NUL"),
    (dict(dir=DIR, keys=['support'], executable='/nonexistent/cfgset'), 'executable /nonexistent/cfgset: no such file'),
])
def test_refused_before_running(run, args, msg):
    done, result = run(cfgset_info.main, args)
    assert not done and result['msg'] == msg and run.calls == []
