"""The playbook runs of ansible_test.py, in order, on copies of the example.

Each run: the playbook, its variables (target is the directory `dir`,
unless `target` names another), ansible-playbook's flags, the status it
must end with, the PLAY RECAP's (ok, changed, failed) for localhost, the
quoted values config.dat must then hold (the example's, or `content`'s,
otherwise), whether it may be rewritten (`writes`), and text the output
must show (`shows`) or must not (`hides`), TARGET standing for the
directory.  Runs that share `dir` follow one another on one file, the
first one's `content` (the example's otherwise).  `locked` makes the file
one the run may not write: `read-only` (no write bit, which stops root
too) or `not-permitted` (run as nobody when root; else the directory
made 0555).
"""
import re

FLEET_SIZE = 50

SUPPORT = {'key': 'support', 'value': 'D:\\DRAW\\SUPPORT'}
SUPPORT_SET = {'support': 'D:/DRAW/SUPPORT'}
THREE = {'support': '/opt/draw/support', 'cdlpath': '/opt/draw/lib', 'cdestar': 'PLOTTER'}
THREE_SET = {'support': '/opt/draw/support', 'cdlpath': '/opt/draw/lib',
             'cdestar': 'SCREEN,MOUSE,PLOTTER'}
DIFF = ['--- before: TARGET/config.dat', '+++ after: TARGET/config.dat',
        '-support = "C:/DRAW/SUPPORT"\r', '+support = "D:/DRAW/SUPPORT"\r']
MISTYPED = {'key': 'suport', 'value': 'D:\\DRAW'}
FAILED = (0, 0, 1)
# A comment in code page 850 ("Réglages"), next to the line that changes.
CP850 = b'; R\x82glages\r\nsupport = "C:/DRAW/SUPPORT"\r\ncdestar = "SCREEN"\r\n'

CASES = [
    # The module, one setting.
    dict(name='first run: changed', dir='a', playbook='set.yml', vars=SUPPORT,
         recap=(1, 1, 0), file=SUPPORT_SET),
    dict(name='second run: ok, the file not rewritten', dir='a', playbook='set.yml', vars=SUPPORT,
         recap=(1, 0, 0), file=SUPPORT_SET, writes=False),
    dict(name='second run in diff mode: no diff shown', dir='a', playbook='set.yml', vars=SUPPORT,
         flags=['--diff'], recap=(1, 0, 0), file=SUPPORT_SET, writes=False, hides=DIFF[:1]),
    dict(name='check mode: changed, nothing written', dir='b', playbook='set.yml', vars=SUPPORT,
         flags=['--check'], recap=(1, 1, 0), writes=False),
    dict(name='check and diff mode: the diff, nothing written', dir='b', playbook='set.yml',
         vars=SUPPORT, flags=['--check', '--diff'], recap=(1, 1, 0), writes=False, shows=DIFF),
    dict(name='diff mode: the line shown and written', dir='b', playbook='set.yml', vars=SUPPORT,
         flags=['--diff'], recap=(1, 1, 0), file=SUPPORT_SET, shows=DIFF),
    dict(name='diff mode on a file in a DOS code page: shown, written', dir='cp', content=CP850,
         playbook='set.yml', vars=SUPPORT, flags=['--diff'], recap=(1, 1, 0), file=SUPPORT_SET,
         shows=DIFF[2:] + ['; R\ufffdglages']),
    dict(name='a value with $ and ~ is passed as written', dir='c', playbook='set.yml',
         vars={'key': 'cdlpath', 'value': '~/lib/$HOME'}, recap=(1, 1, 0),
         file={'cdlpath': '~/lib/$HOME'}),
    # The list key and state: absent.
    dict(name='state absent takes a value out', dir='d', playbook='remove.yml',
         vars={'value': 'MOUSE'}, recap=(1, 1, 0), file={'cdestar': 'SCREEN'}),
    dict(name='state absent again: ok', dir='d', playbook='remove.yml', vars={'value': 'MOUSE'},
         recap=(1, 0, 0), file={'cdestar': 'SCREEN'}, writes=False),
    dict(name='state absent in check mode: changed, nothing written', dir='e',
         playbook='remove.yml', vars={'value': 'SCREEN'}, flags=['--check'], recap=(1, 1, 0),
         writes=False),
    # Several settings in one run.
    dict(name='settings: changed', dir='f', playbook='settings.yml', vars={'settings': THREE},
         recap=(1, 1, 0), file=THREE_SET),
    dict(name='settings again: ok', dir='f', playbook='settings.yml', vars={'settings': THREE},
         recap=(1, 0, 0), file=THREE_SET, writes=False),
    dict(name='settings with a mistyped key: failed, none written', dir='g',
         playbook='settings.yml', vars={'settings': dict(THREE, suport='X')}, rc=2, recap=FAILED,
         writes=False, shows=['"rc": 2', '"reason": "unknown-key"']),
    dict(name='settings with a key of no value: failed, cfgset not run', dir='g',
         playbook='settings.yml', vars={'settings': {'support': None}}, rc=2, recap=FAILED,
         writes=False, shows=['settings gives no value for support']),
    # What the task must fail on, the file left as it was.
    dict(name='a mistyped key fails the task', dir='g', playbook='set.yml', vars=MISTYPED, rc=2,
         recap=FAILED, writes=False, shows=['"rc": 2', '"outcome": "skipped"']),
    dict(name='a mistyped key, strict false: ok, unchanged', dir='g', playbook='set.yml',
         vars=dict(MISTYPED, strict=False), recap=(1, 0, 0), writes=False,
         shows=['ok: [localhost]']),
    dict(name='a mistyped dir fails the task', dir='g', target='gg', playbook='set.yml',
         vars=SUPPORT, rc=2, recap=FAILED, shows=['"rc": 3', '"reason": "missing"']),
    dict(name='a read-only file fails the task', dir='h', playbook='set.yml', vars=SUPPORT,
         locked='read-only', rc=2, recap=FAILED, writes=False,
         shows=['"rc": 5', '"reason": "read-only"']),
    dict(name='a file the user may not write fails the task', dir='h', playbook='set.yml',
         vars=SUPPORT, locked='not-permitted', rc=2, recap=FAILED, writes=False,
         shows=['"rc": 5']),
    dict(name='in check mode too', dir='h', playbook='set.yml', vars=SUPPORT,
         locked='not-permitted', flags=['--check'], rc=2, recap=FAILED, writes=False,
         shows=['"rc": 5']),
    # What the module returns.
    dict(name='returned values: outcome, reason, rc, settings, msg', dir='i',
         playbook='returns.yml', recap=(7, 2, 0), file={'cdlpath': '/opt/draw/lib'}),
    # Without the module: the command module on --porcelain --strict.
    dict(name='command module, first run: changed', dir='j', playbook='command.yml',
         vars=SUPPORT, recap=(1, 1, 0), file=SUPPORT_SET),
    dict(name='command module, second run: ok', dir='j', playbook='command.yml', vars=SUPPORT,
         recap=(1, 0, 0), file=SUPPORT_SET, writes=False),
    dict(name='command module, a mistyped key: failed', dir='j', playbook='command.yml',
         vars=MISTYPED, rc=2, recap=FAILED, file=SUPPORT_SET, writes=False),
    dict(name='command module, a file it may not write: failed', dir='k',
         playbook='command.yml', vars=SUPPORT, locked='not-permitted', rc=2, recap=FAILED,
         writes=False),
    dict(name='command module, a read-only file: failed', dir='k', playbook='command.yml',
         vars=SUPPORT, locked='read-only', rc=2, recap=FAILED, writes=False),
]


def example_with(example, values):
    """EXAMPLE with the first quoted field of each KEY's line set to VALUE."""
    out = example
    for key, value in values.items():
        line = re.compile(rb'^(' + re.escape(key.encode()) + rb'[^"\r\n]*")[^"\r\n]*(")', re.M)
        out, n = line.subn(lambda m: m.group(1) + value.encode() + m.group(2), out)
        assert n == 1, 'no line of the example for %s' % key
    return out
