#!/usr/bin/env python3
"""cfgset.com in one headless DOSBox session, held to the Linux build.

Every case is a folder and a command line.  The project's table rows (the
path and list rules, the DOS text rules, the rewrite table: dos_rows
writes them) and the calls below run through cfgset.com in one DOSBox
session, from one generated RUN.BAT, and through the Linux build on a copy
of the same folder: the status, stdout (its LF as CR LF) and every file of
the folder afterwards must be the same, byte for byte, and stderr must
have the same lines (each "cfgset: " line in DOS's own names and words).
COMMAND.COM cannot redirect stderr, so STDERR.COM (stderr_to.cpp) runs
cfgset.com with it in a file, where the command tail has room for that.  What only DOS has
(a command tail DOS cut, the read-only attribute, a line the 64 KiB
segment cannot hold, CFGSET.OLD) is checked against what the DOS build
promises instead.  The read-only cases live on a FAT floppy image made
with mtools, since DOSBox shows no attribute of a folder of the host.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SAMPLE = (b'; settings\r\nsupport = "C:/OLD/SUP"\r\ncdlpath = "C:/OLD/CDL" ; library\r\n'
          b'cdestar = "A,B"\r\nother   = "x"\r\n')
TAIL_FIELD = 126  # what DOS passes of a command tail, at most
OUT_OF_MEMORY = b'cfgset: memory: Cannot allocate memory\r\n'


class Case:
    def __init__(self, name, words, files, expect=None, floppy=False, said=None):
        self.name = name
        self.words = words    # after CFGSET.COM; "%D" is the folder
        self.files = files    # name (upper case) -> bytes (None: a directory), before the run
        self.expect = expect  # None: as the Linux build does; else (status, files, stdout)
        self.floppy = floppy  # on A:, the FAT image
        self.said = said      # with expect: stderr's bytes; else the Linux build's lines


def table_rows(dos_rows):
    out = subprocess.run([dos_rows], check=True, capture_output=True).stdout.decode()
    cases = []
    for line in out.splitlines():
        kind, name, key, value, data = line.split('\t')
        key, value, data = (bytes.fromhex(x) for x in (key, value, data))
        cases.append(Case(f'{kind}.{name}', ['%D', key.decode(), value.decode()],
                          {'CONFIG.DAT': data}))
    return cases


def one_line(words):
    return lambda err: err.startswith(b'cfgset: ') and words in err and err.endswith(b'\r\n') \
        and err.count(b'\n') == 1


def own_cases():
    big = b''.join(b'other   = "%06d........................................"\r\n' % i
                   for i in range(1400)) + b'support = "old"\nlast\r\n'
    items = ','.join('I%03d' % i for i in range(819)).encode()
    line_4k = b'cdestar = "' + items + b'"\r\n'
    path_4k = b'support = "' + b'p' * 4080 + b'"\r\n'
    too_long = b'cdestar = "' + b'X' * 40000 + b'"\r\n'
    new_text = b'support "new"\r\n'
    cases = [
        Case('file_over_64_kib', ['%D', 'support', 'C:\\NEW'], {'CONFIG.DAT': big}),
        Case('selected_list_line_of_4_kb', ['%D', 'cdestar', 'NEW'],
             {'CONFIG.DAT': b'x\r\n' + line_4k + b'y\r\n'}),
        Case('selected_path_line_of_4_kb', ['%D', 'support', 'V'], {'CONFIG.DAT': path_4k}),
        Case('missing_config', ['%D', 'support', 'V'], {}),
        Case('lone_temp_is_left', ['%D', 'support', 'V'], {'CONFIG.$$$': SAMPLE}),
        Case('listed_value', ['%D', 'cdestar', 'B'], {'CONFIG.DAT': SAMPLE + b'\x1a'}),
        Case('stale_temp_replaced', ['%D', 'support', 'V'],
             {'CONFIG.DAT': SAMPLE, 'CONFIG.$$$': b'half a cop'}),
        Case('porcelain_changed', ['--porcelain', '%D', 'support', 'V'], {'CONFIG.DAT': SAMPLE}),
        Case('porcelain_unknown_key', ['--porcelain', '%D', 'foobarx', 'V'],
             {'CONFIG.DAT': b'foobarx "a"\n'}),
        Case('porcelain_missing', ['--porcelain', '%D', 'support', 'V'], {}),
        Case('porcelain_value_refused', ['--porcelain', '%D', 'support', 'a"b"'],
             {'CONFIG.DAT': SAMPLE}),
        Case('porcelain_usage_refused', ['--porcelain', '--stict', '%D', 'support', 'V'],
             {'CONFIG.DAT': SAMPLE}),
        Case('strict_no_line', ['--strict', '%D', 'lsppath', 'V'],
             {'CONFIG.DAT': SAMPLE.replace(b'\r\n', b'\n')}),
        Case('strict_no_field', ['--strict', '--porcelain', '%D', 'support', 'V'],
             {'CONFIG.DAT': b'support noquotes\r\n'}),
        Case('get_no_field', ['--get', '%D', 'support'], {'CONFIG.DAT': b'support noquotes\r\n'}),
        Case('strict_unknown_key', ['--strict', '%D', 'suport', 'V'], {'CONFIG.DAT': SAMPLE}),
        Case('strict_missing', ['--strict', '%D', 'support', 'V'], {}),
        Case('strict_changed', ['--strict', '--', '%D', 'support', 'V'], {'CONFIG.DAT': SAMPLE}),
        Case('get_value', ['--get', '%D', 'cdlpath'], {'CONFIG.DAT': SAMPLE}),
        Case('get_no_line', ['--get', '%D', 'lsppath'], {'CONFIG.DAT': SAMPLE}),
        Case('get_missing', ['--strict', '--get', '%D', 'support'], {}),
        Case('get_unknown_key', ['--get', '%D', 'foobarx'], {'CONFIG.DAT': SAMPLE}),
        Case('unstorable_value', ['%D', 'support', 'a"b"'], {'CONFIG.DAT': SAMPLE}),
        Case('empty_list_value', ['%D', 'cdestar', ''], {'CONFIG.DAT': SAMPLE + b'\x1a'}),
        Case('list_items', ['--porcelain', '%D', 'cdestar', 'C,A,D'], {'CONFIG.DAT': SAMPLE}),
        Case('empty_list_item', ['--porcelain', '%D', 'cdestar', 'C,,D'], {'CONFIG.DAT': SAMPLE}),
        Case('empty_last_list_item', ['%D', 'cdestar', 'C,'], {'CONFIG.DAT': SAMPLE}),
        Case('unknown_option', ['--stict', '%D', 'support', 'V'], {'CONFIG.DAT': SAMPLE}),
        Case('two_modes', ['--porcelain', '--get', '--get', '%D', 'support'], {'CONFIG.DAT': SAMPLE}),
        Case('options_alone', ['--porcelain'], {}),
        Case('two_arguments', ['%D', 'support'], {'CONFIG.DAT': SAMPLE}),
        Case('four_arguments', ['%D', 'support', 'V', 'W'], {'CONFIG.DAT': SAMPLE}),
        Case('version', ['--version'], {}),
        # The DOS build's own help: its call forms, in DOS's line ends, and
        # the porcelain line's fields as the build writes them.
        Case('help', ['--help'], {},
             expect=(0, {}, lambda out: out.startswith(b'usage: cfgset DIR KEY VALUE\r\n') and
                     b'\n' not in out.replace(b'\r\n', b'') and
                     b' OUTCOME<TAB>REASON<TAB>KEY<TAB>LINES<TAB>FILE\r\n' in out)),
        # What only the DOS build has, with what it promises.
        Case('option_of_other_builds', ['--set', '%D', 'support', 'V'], {'CONFIG.DAT': SAMPLE},
             expect=(2, {'CONFIG.DAT': SAMPLE}, b''),
             said=b"cfgset: '--set' is not in the DOS build\r\nTry 'cfgset --help'.\r\n"),
        Case('cut_command_tail', ['--porcelain', '%D', 'support', 'V' * 120],
             {'CONFIG.DAT': SAMPLE}, expect=(2, {'CONFIG.DAT': SAMPLE}, b'')),
        Case('line_longer_than_the_heap', ['%D', 'cdestar', 'NEW'], {'CONFIG.DAT': too_long},
             expect=(1, {'CONFIG.DAT': too_long}, b''), said=OUT_OF_MEMORY),
        # The bare LF makes CONFIG.$$$ before the line is met.
        Case('line_longer_than_the_heap_while_writing', ['%D', 'cdestar', 'NEW'],
             {'CONFIG.DAT': b'x\n' + too_long}, expect=(1, {'CONFIG.DAT': b'x\n' + too_long}, b''),
             said=OUT_OF_MEMORY),
        Case('interrupted_between_renames', ['%D', 'support', 'V'],
             {'CFGSET.OLD': SAMPLE, 'CONFIG.$$$': new_text},
             expect=(0, {'CONFIG.DAT': b'support "V"\r\n'}, b'')),
        Case('interrupted_before_last_delete', ['%D', 'support', 'V'],
             {'CFGSET.OLD': SAMPLE, 'CONFIG.DAT': new_text},
             expect=(0, {'CONFIG.DAT': b'support "V"\r\n'}, b'')),
        Case('interrupted_finished_nothing_to_change', ['%D', 'support', 'new'],
             {'CFGSET.OLD': SAMPLE, 'CONFIG.$$$': new_text},
             expect=(0, {'CONFIG.DAT': new_text}, b'')),
        Case('lone_old_name_is_left', ['%D', 'support', 'V'], {'CFGSET.OLD': SAMPLE},
             expect=(0, {'CFGSET.OLD': SAMPLE}, b'')),
        # A directory in the way of a name: what cannot be done is not begun.
        Case('temp_name_is_a_directory', ['--porcelain', '%D', 'support', 'V'],
             {'CONFIG.DAT': SAMPLE, 'CONFIG.$$$': None}),
        Case('old_name_is_a_directory', ['--porcelain', '%D', 'support', 'V'],
             {'CONFIG.DAT': SAMPLE, 'CFGSET.OLD': None},
             expect=(1, {'CONFIG.DAT': SAMPLE, 'CFGSET.OLD': None},
                     b'failed\tio\tsupport\t-\tkept\r\n'),
             said=one_line(b'\\cfgset.old: ')),
        Case('read_only_attribute', ['%D', 'support', 'V'], {'CONFIG.DAT': SAMPLE},
             expect=(0, {'CONFIG.DAT': SAMPLE}, b''), floppy=True),
        Case('read_only_attribute_strict', ['--strict', '--porcelain', '%D', 'support', 'V'],
             {'CONFIG.DAT': SAMPLE},
             expect=(5, {'CONFIG.DAT': SAMPLE}, b'skipped\tread-only\tsupport\t-\tkept\r\n'),
             floppy=True, said=one_line(b'\\config.dat: read-only\r\n')),
        Case('read_only_attribute_nothing_to_change', ['%D', 'support', 'C:\\OLD\\SUP'],
             {'CONFIG.DAT': SAMPLE}, expect=(0, {'CONFIG.DAT': SAMPLE}, b''), floppy=True),
        Case('writable_on_fat', ['%D', 'support', 'V'], {'CONFIG.DAT': SAMPLE}, floppy=True),
    ]
    return cases


def tail_word(word):
    if any(c in word for c in '<>|%\r\n\x1a'):
        raise ValueError(f'{word!r} cannot be written in a batch file')
    if word == '' or ' ' in word or '\t' in word:
        return f'"{word}"'
    return word


def folder(case, i):
    return ('R' if case.floppy else 'D') + '%03d' % i


def dos_tail(case, i):
    return ''.join(' ' + tail_word(w.replace('%D', folder(case, i))) for w in case.words)


def through_helper(case, i):
    """STDERR.COM's own words for the case, when its tail can hold them."""
    words = f' C:\\OUT\\E{i:03d}.TXT C:\\CFGSET.COM'
    return words if len(words + dos_tail(case, i)) < TAIL_FIELD else None


def write_batch(cases, path):
    lines = ['@ECHO OFF']
    for i, case in enumerate(cases):
        drive = 'A:' if case.floppy else 'C:'
        helper = through_helper(case, i)
        run = f'C:\\STDERR.COM{helper}' if helper else 'C:\\CFGSET.COM'
        lines += [f'{drive}', f'{run}{dos_tail(case, i)} > C:\\OUT\\O{i:03d}.TXT']
        # A redirection is made even when its IF fails: so one GOTO a status.
        for status in range(9, 0, -1):
            lines.append(f'IF ERRORLEVEL {status} GOTO S{i}_{status}')
        lines.append(f'ECHO 0 > C:\\OUT\\S{i:03d}.TXT')
        lines.append(f'GOTO E{i}')
        for status in range(1, 10):
            lines += [f':S{i}_{status}', f'ECHO {status} > C:\\OUT\\S{i:03d}.TXT', f'GOTO E{i}']
        lines.append(f':E{i}')
    lines += ['C:', 'ECHO done > C:\\OUT\\DONE.TXT', '']
    with open(path, 'w', newline='\r\n') as f:
        f.write('\n'.join(lines))


def run_linux(cfgset, case, work):
    d = os.path.join(work, 'linux')
    shutil.rmtree(d, ignore_errors=True)
    os.mkdir(d)
    for name, data in case.files.items():
        put(os.path.join(d, name.lower()), data)
    args = [w.replace('%D', d) for w in case.words]
    r = subprocess.run([cfgset] + args, capture_output=True, timeout=10)
    return r.returncode, read_folder(d), r.stdout.replace(b'\n', b'\r\n'), r.stderr


def put(path, data):
    if data is None:
        os.mkdir(path)
    else:
        with open(path, 'wb') as f:
            f.write(data)


def read_folder(d):
    out = {}
    for name in sorted(os.listdir(d)):
        path = os.path.join(d, name)
        if os.path.isdir(path):
            out[name.upper()] = None
        else:
            with open(path, 'rb') as f:
                out[name.upper()] = f.read()
    return out


def floppy_folder(image, name):
    listing = subprocess.run(['mdir', '-b', '-i', image, f'::/{name}'], check=True,
                             capture_output=True, text=True).stdout.split()
    out = {}
    for path in listing:
        base = path.rsplit('/', 1)[-1]
        if base in ('.', '..'):
            continue
        out[base.upper()] = subprocess.run(['mtype', '-i', image, path], check=True,
                                           capture_output=True).stdout
    return out


def floppy_read_only(image, name):
    r = subprocess.run(['mattrib', '-i', image, f'::/{name}/CONFIG.DAT'], check=True,
                       capture_output=True, text=True).stdout
    return 'R' in r.split('::')[0]


def make_floppy(image, cases, work):
    subprocess.run(['mformat', '-C', '-f', '1440', '-i', image, '::'], check=True)
    for i, case in enumerate(cases):
        if not case.floppy:
            continue
        name = folder(case, i)
        subprocess.run(['mmd', '-i', image, f'::/{name}'], check=True)
        for base, data in case.files.items():
            src = os.path.join(work, 'floppy.tmp')
            with open(src, 'wb') as f:
                f.write(data)
            subprocess.run(['mcopy', '-i', image, src, f'::/{name}/{base}'], check=True)
        if case.name.startswith('read_only'):
            subprocess.run(['mattrib', '-i', image, '+r', f'::/{name}/CONFIG.DAT'], check=True)


def said_alike(err, want):
    """stderr as expected: the bytes, a test of them, or the Linux build's
    lines: as many, "cfgset: " where it says "cfgset: " (names and the
    system's words are DOS's own), every other line the same."""
    if callable(want):
        return want(err)
    if b'\r\n' in want:
        return err == want
    got, lines = err.split(b'\r\n'), want.split(b'\n')
    return len(got) == len(lines) and all(
        g.startswith(b'cfgset: ') if w.startswith(b'cfgset: ') else g == w
        for g, w in zip(got, lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--com', required=True)
    ap.add_argument('--stderr-com', required=True, help="the test's STDERR.COM")
    ap.add_argument('--cfgset', required=True, help='the Linux build')
    ap.add_argument('--rows', required=True, help='dos_rows, which writes the table rows')
    args = ap.parse_args()

    cases = table_rows(args.rows) + own_cases()
    work = tempfile.mkdtemp(prefix='cfgset-dos.')
    try:
        c = os.path.join(work, 'c')
        os.makedirs(os.path.join(c, 'OUT'))
        shutil.copy(args.com, os.path.join(c, 'CFGSET.COM'))
        shutil.copy(args.stderr_com, os.path.join(c, 'STDERR.COM'))
        expected = []
        for i, case in enumerate(cases):
            if case.expect is None:
                expected.append(run_linux(args.cfgset, case, work))
            else:
                expected.append(case.expect + (case.said or b'',))
            if len(dos_tail(case, i)) >= TAIL_FIELD and case.expect is None:
                # DOS cuts the tail: the DOS build refuses, touching nothing.
                expected[-1] = (2, dict(case.files), b'', None)
            if not case.floppy:
                os.mkdir(os.path.join(c, folder(case, i)))
                for name, data in case.files.items():
                    put(os.path.join(c, folder(case, i), name), data)
        image = os.path.join(work, 'a.img')
        make_floppy(image, cases, work)
        write_batch(cases, os.path.join(c, 'RUN.BAT'))
        conf = os.path.join(work, 'dosbox.conf')
        with open(conf, 'w') as f:
            f.write(f'[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncycles=max\n'
                    f'[autoexec]\nmount c "{c}"\nimgmount a "{image}" -t floppy\n'
                    f'c:\ncall RUN.BAT\nexit\n')
        env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
        start = time.monotonic()
        session = subprocess.run(['dosbox', '-conf', conf, '-exit'], env=env,
                                 capture_output=True, timeout=300)
        took = time.monotonic() - start
        if not os.path.exists(os.path.join(c, 'OUT', 'DONE.TXT')):
            sys.stdout.write(session.stdout.decode(errors='replace'))
            print('dos: the DOSBox session did not finish RUN.BAT')
            return 1

        failures = 0
        for i, case in enumerate(cases):
            with open(os.path.join(c, 'OUT', f'S{i:03d}.TXT'), 'rb') as f:
                status = int(f.read().split()[0])
            with open(os.path.join(c, 'OUT', f'O{i:03d}.TXT'), 'rb') as f:
                out = f.read()
            if case.floppy:
                files = floppy_folder(image, folder(case, i))
            else:
                files = read_folder(os.path.join(c, folder(case, i)))
            want_status, want_files, want_out, want_err = expected[i]
            problems = []
            if status != want_status:
                problems.append(f'status {status}, expected {want_status}')
            if callable(want_out) and not want_out(out) or \
                    not callable(want_out) and out != want_out:
                problems.append(f'stdout {out!r}, expected {want_out!r}')
            if through_helper(case, i) and want_err is not None:
                with open(os.path.join(c, 'OUT', f'E{i:03d}.TXT'), 'rb') as f:
                    err = f.read()
                if not said_alike(err, want_err):
                    problems.append(f'stderr {err!r}, expected {want_err!r}')
            if files != want_files:
                problems.append(f'folder {files!r},\n    expected {want_files!r}')
            if case.floppy and 'CONFIG.DAT' in files and \
                    floppy_read_only(image, folder(case, i)) != case.name.startswith('read_only'):
                problems.append('the read-only attribute changed')
            if problems:
                failures += 1
                print(f'FAIL {case.name}: ' + '; '.join(problems))
        heard = sum(1 for i, case in enumerate(cases) if through_helper(case, i))
        print(f'dos: {len(cases)} cases ({heard} with their stderr) in one DOSBox session of '
              f'{took:.1f} s, {failures} failed')
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
