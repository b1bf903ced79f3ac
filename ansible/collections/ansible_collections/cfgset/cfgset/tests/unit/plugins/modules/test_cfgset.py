# -*- coding: utf-8 -*-
# Copyright: (c) 2026, the cfgset developers
# SPDX-License-Identifier: MIT
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import re

import pytest

from ansible_collections.cfgset.cfgset.plugins.modules import cfgset

DIR = '/srv/cad'


def porcelain(*lines):
    """cfgset's --porcelain lines, each (OUTCOME, REASON, KEY, LINES, FILE)."""
    return ''.join('\t'.join(map(str, fields)) + '\n' for fields in lines)


def run_module(run, args, answers=(), **modes):
    return run(cfgset.main, dict(args, dir=DIR), answers, **modes)


ONE = {'key': 'support', 'value': 'C:\\CAD'}


@pytest.mark.parametrize('args, modes, tail', [
    (ONE, {}, ['--porcelain', '--strict', '--', DIR, 'support', 'C:\\CAD']),
    (dict(ONE, strict=False), {}, ['--porcelain', '--', DIR, 'support', 'C:\\CAD']),
    (ONE, {'check': True}, ['--porcelain', '--strict', '--dry-run', '--', DIR, 'support', 'C:\\CAD']),
    (ONE, {'diff': True}, ['--porcelain', '--strict', '--diff', '--', DIR, 'support', 'C:\\CAD']),
    ({'key': 'cdestar', 'value': 'MOUSE', 'state': 'absent'}, {},
     ['--porcelain', '--strict', '--remove', '--', DIR, 'cdestar', 'MOUSE']),
    # The order given is the order run; a value is passed as written.
    ({'settings': {'support': '$HOME/x', 'cdlpath': '~/lib'}}, {},
     ['--porcelain', '--strict', '--set', '--', DIR, 'support', '$HOME/x', 'cdlpath', '~/lib']),
    # A value beginning with -- stays a value behind the --.
    ({'key': 'cdestar', 'value': '--help'}, {}, ['--porcelain', '--strict', '--', DIR, 'cdestar', '--help']),
])
def test_command_line(run, args, modes, tail):
    lines = len(args.get('settings', {'one': 1}))
    run_module(run, args, [(0, porcelain(*[('unchanged', '-', 'k', '-', 'kept')] * lines), '')], **modes)
    (cmd, kwargs), = run.calls
    assert cmd == [run.program] + tail
    # Bytes back, and nothing in a value expanded.
    assert kwargs == {'encoding': None, 'expand_user_and_vars': False}


@pytest.mark.parametrize('args, stdout, rc, ok, want', [
    (ONE, porcelain(('changed', '-', 'support', 1, 'replaced')), 0, True,
     dict(changed=True, outcome='changed', reason='-', changed_keys=['support'], msg='support: changed, 1 line')),
    (ONE, porcelain(('unchanged', '-', 'support', '-', 'kept')), 0, True,
     dict(changed=False, outcome='unchanged', changed_keys=[], msg='support: unchanged')),
    # Later versions append fields; the first five keep their meaning.
    (ONE, 'changed\t-\tsupport\t2\treplaced\tmore\n', 0, True, dict(changed=True, msg='support: changed, 2 lines')),
    (dict(ONE, strict=False), porcelain(('skipped', 'no-line', 'support', '-', 'kept')), 0, True,
     dict(changed=False, outcome='skipped', reason='no-line')),
    # Replaced for its line ends alone: changed, though no setting was.
    (dict(ONE, strict=False), porcelain(('skipped', 'no-line', 'support', '-', 'replaced')), 0, True,
     dict(changed=True, outcome='skipped', changed_keys=[])),
    (ONE, porcelain(('skipped', 'no-line', 'support', '-', 'kept')), 4, False,
     dict(changed=False, outcome='skipped', reason='no-line', rc=4)),
    # Several settings: each line its own; the most serious speaks for the run.
    ({'settings': {'support': 'A', 'units': 'B', 'cdestar': 'C'}, 'strict': False},
     porcelain(('changed', '-', 'support', 1, 'replaced'), ('skipped', 'unknown-key', 'units', '-', 'replaced'),
               ('unchanged', '-', 'cdestar', '-', 'replaced')), 0, True,
     dict(changed=True, outcome='skipped', reason='unknown-key', changed_keys=['support'],
          settings=[dict(key='support', outcome='changed', reason='-', lines=1),
                    dict(key='units', outcome='skipped', reason='unknown-key', lines=None),
                    dict(key='cdestar', outcome='unchanged', reason='-', lines=None)],
          msg='support: changed, 1 line; units: skipped (unknown-key); cdestar: unchanged')),
    (ONE, porcelain(('failed', 'io', 'support', '-', 'kept')), 1, False, dict(changed=False, outcome='failed')),
    # Replaced, then the directory's sync failed: the file did change.
    (ONE, porcelain(('failed', 'not-durable', 'support', 1, 'replaced')), 1, False,
     dict(changed=True, reason='not-durable')),
    (ONE, porcelain(('refused', 'value', 'support', '-', 'kept')), 2, False, dict(outcome='refused', reason='value')),
    # A call refused whole says so in one line.
    ({'settings': {'support': 'A', 'cdlpath': 'B'}}, porcelain(('refused', 'usage', '-', '-', 'kept')), 2, False,
     dict(outcome='refused', reason='usage', changed=False)),
])
def test_porcelain_lines(run, args, stdout, rc, ok, want):
    done, result = run_module(run, args, [(rc, stdout, 'cfgset: a message\n' if rc else '')])
    assert done == ok
    assert {k: result.get(k) for k in want} == want
    assert result['stdout'] == stdout and result['path'] == DIR + '/config.dat'
    if not ok:
        assert result['msg'] == 'cfgset: a message'


OLD = 'cfgset is older than 1.3.0: its porcelain lines have no fifth field'


@pytest.mark.parametrize('stdout, rc, words', [
    ('', 0, 'printed 0 of the 1 porcelain lines expected (status 0)'),
    ('usage: cfgset DIR KEY VALUE\n', 2, 'printed 0 of the 1 porcelain lines expected (status 2)'),
    # cfgset 1.2: four fields, and the diff after them.
    ('changed\t-\tsupport\t1\n', 0, OLD),
    ('changed\t-\tsupport\t1\n--- d/config.dat\n+++ d/config.dat\n@@ -1 +1 @@\n-a\n+b\n', 0, OLD),
    ('unchanged\t-\tsupport\t-\n', 0, OLD),
])
def test_no_porcelain_lines(run, stdout, rc, words):
    done, result = run_module(run, ONE, [(rc, stdout, '')])
    assert not done and words in result['msg'] and result['rc'] == rc


@pytest.mark.parametrize('args, words', [
    ({'key': 'support', 'value': 8}, 'the value of support is a number (8), not a string; quote it'),
    ({'key': 'support', 'value': 1.1}, 'the value of support is a number (1.1), not a string; quote it'),
    ({'key': 'cdestar', 'value': True}, 'the value of cdestar is a boolean (True), not a string; quote it'),
    ({'settings': {'support': 'A', 'prtpath': [1, 2]}}, 'settings: the value of prtpath is a list ([1, 2])'),
    ({'settings': {'support': {'a': 1}}}, 'settings: the value of support is a mapping'),
    ({'key': 'support', 'value': 'A\0B'}, 'the value of support holds a NUL'),
    ({'settings': {'support': 'A\0'}}, 'settings: the value of support holds a NUL'),
    ({'settings': {'supp\0rt': 'A'}}, "settings: the key 'supp\\x00rt' holds a NUL"),
    ({'key': 'supp\0rt', 'value': 'A'}, 'key holds a NUL'),
    ({'settings': {'support': None}}, 'settings gives no value for support'),
    ({'settings': {}}, 'settings holds no key'),
    ({'key': 'support'}, 'key and value are needed, or settings'),
    ({'key': 'support', 'value': 'X', 'state': 'absent'}, 'the list key cdestar only, not support'),
    ({'settings': {'cdestar': 'X'}, 'state': 'absent'}, 'state=absent takes key=cdestar and a value, not settings'),
    (dict(ONE, executable='/nonexistent/cfgset'), 'executable /nonexistent/cfgset: no such file'),
    (dict(ONE, executable='/'), 'executable /: not a program this user may run'),
])
def test_refused_before_running(run, args, words):
    done, result = run_module(run, args)
    assert not done and words in result['msg']
    assert run.calls == [] and 'rc' not in result


def test_a_name_not_on_path(run, monkeypatch):
    monkeypatch.setenv('PATH', '/nonexistent')
    done, result = run_module(run, dict(ONE, executable='no-such-cfgset'))
    assert not done and result['msg'].startswith('executable no-such-cfgset: not found on the PATH')
    assert run.calls == [] and 'rc' not in result


def test_a_dir_with_a_nul(run):
    done, result = run(cfgset.main, dict(ONE, dir='/srv/c\0ad'))
    assert not done and result['msg'] == 'dir holds a NUL, which config.dat cannot store'


@pytest.mark.parametrize('rc, signal', [(-9, 'SIGKILL'), (-15, 'SIGTERM'), (-13, 'SIGPIPE')])
def test_killed_by_a_signal(run, rc, signal):
    done, result = run_module(run, ONE, [(rc, porcelain(('changed', '-', 'support', 1, 'replaced')), '')])
    assert not done
    assert result['msg'] == '%s was killed by %s (signal %d)' % (run.program, signal, -rc)
    assert result['rc'] == rc


BEFORE = b'; head\r\nsupport = "C:/OLD"\r\ncdlpath = "C:/LIB"\r\nmacpath = "C:/M"\r\na\r\nb\r\nc\r\nd\r\ne\r\n' \
         b'cdestar = "A"'
HUNK1 = b'@@ -1,3 +1,3 @@\n ; head\r\n-support = "C:/OLD"\r\n+support = "C:/NEW"\r\n cdlpath = "C:/LIB"\r\n'
HUNK2 = b'@@ -8,3 +8,3 @@\n d\r\n e\r\n-cdestar = "A"\n\\ No newline at end of file\n+cdestar = "A,B"\n' \
        b'\\ No newline at end of file\n'
HEAD = b'--- d/config.dat\n+++ d/config.dat\n'


@pytest.mark.parametrize('before, diff, after', [
    (BEFORE, HEAD + HUNK1, BEFORE.replace(b'C:/OLD', b'C:/NEW')),
    (BEFORE, HEAD + HUNK2, BEFORE.replace(b'"A"', b'"A,B"')),
    (BEFORE, HEAD + HUNK1 + HUNK2, BEFORE.replace(b'C:/OLD', b'C:/NEW').replace(b'"A"', b'"A,B"')),
    # Line ends alone: every line changes.
    (b'a\nb\n', HEAD + b'@@ -1,2 +1,2 @@\n-a\n-b\n+a\r\n+b\r\n', b'a\r\nb\r\n'),
    # What follows a Ctrl-Z is dropped.
    (b'a\r\n\x1ajunk', HEAD + b'@@ -1,2 +1 @@\n a\r\n-\x1ajunk\n\\ No newline at end of file\n', b'a\r\n'),
    # The file is not the one the diff was made from.
    (BEFORE.replace(b'C:/OLD', b'C:/OTHER'), HEAD + HUNK1, None),
    (b'', HEAD + HUNK1, None),
    (BEFORE, HEAD, None),
])
def test_patched(before, diff, after):
    assert cfgset.patched(before, diff) == after


def test_diff_mode(run, tmp_path):
    (tmp_path / 'config.dat').write_bytes(BEFORE)
    stdout = HEAD + HUNK1 + porcelain(('changed', '-', 'support', 1, 'replaced')).encode()
    done, result = run(cfgset.main, dict(ONE, dir=str(tmp_path)), [(0, stdout, '')], diff=True)
    path = str(tmp_path / 'config.dat')
    assert done and result['diff'] == dict(before=BEFORE.decode(), after=BEFORE.decode().replace('OLD', 'NEW'),
                                           before_header=path, after_header=path)


def test_diff_mode_on_a_file_changed_meanwhile(run, tmp_path):
    (tmp_path / 'config.dat').write_bytes(b'support = "C:/ELSE"\r\n')
    stdout = HEAD + HUNK1 + porcelain(('changed', '-', 'support', 1, 'replaced')).encode()
    done, result = run(cfgset.main, dict(ONE, dir=str(tmp_path)), [(0, stdout, '')], diff=True)
    assert done and result['diff'] == dict(prepared=(HEAD + HUNK1).decode())


def test_no_diff_when_nothing_changes(run, tmp_path):
    (tmp_path / 'config.dat').write_bytes(BEFORE)
    done, result = run(cfgset.main, dict(ONE, dir=str(tmp_path)),
                       [(0, porcelain(('unchanged', '-', 'support', '-', 'kept')), '')], diff=True)
    assert done and 'diff' not in result


def test_backup_is_asked_for_with_the_file_modules_name(run):
    run_module(run, dict(ONE, backup=True), [(0, porcelain(('unchanged', '-', 'support', '-', 'kept', '-')), '')])
    (cmd, kwargs), = run.calls
    backup = [a for a in cmd if a.startswith('--backup=')]
    name = r'--backup=config\.dat\.%d\.\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d~$' % os.getpid()
    assert len(backup) == 1 and re.match(name, backup[0])
    assert cmd.index(backup[0]) < cmd.index('--')


@pytest.mark.parametrize('field, check, returned', [
    ('config.dat.1.x~', False, 'config.dat.1.x~'),
    ('-', False, None),
    # A dry run says what it would keep, and keeps nothing.
    ('config.dat.1.x~', True, None),
])
def test_backup_file(run, tmp_path, field, check, returned):
    (tmp_path / 'config.dat').write_bytes(BEFORE)
    stdout = porcelain(('changed', '-', 'support', 1, 'replaced', field))
    done, result = run(cfgset.main, dict(ONE, dir=str(tmp_path), backup=True), [(0, stdout, '')], check=check)
    assert done and result.get('backup_file') == (str(tmp_path / returned) if returned else None)


def test_backup_beside_the_file_a_link_names(run, tmp_path):
    (tmp_path / 'real').mkdir()
    (tmp_path / 'real' / 'config.dat').write_bytes(BEFORE)
    (tmp_path / 'd').mkdir()
    (tmp_path / 'd' / 'config.dat').symlink_to('../real/config.dat')
    stdout = porcelain(('changed', '-', 'support', 1, 'replaced', 'b~'))
    done, result = run(cfgset.main, dict(ONE, dir=str(tmp_path / 'd'), backup=True), [(0, stdout, '')])
    assert done and result['backup_file'] == str(tmp_path / 'real' / 'b~')


def test_a_tilde_in_executable_is_the_home(run, monkeypatch, tmp_path):
    monkeypatch.setenv('HOME', os.path.dirname(os.path.dirname(run.program)))
    run_module(run, dict(ONE, executable='~/bin/cfgset'), [(0, porcelain(('unchanged', '-', 'support', '-', 'kept')), '')])
    (cmd, kwargs), = run.calls
    assert cmd[0] == run.program
