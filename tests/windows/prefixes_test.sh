#!/usr/bin/env bash
# Two Wine prefixes, so two wineservers that share nothing but the file
# system, each with its own runs at once on one folder: 2 x RUNS runs
# (32 unless told), each adding its own item.  The lock, held in the file
# system, must keep them all apart: every item present, every status 0,
# nothing said, and no config.$$$ or config.lck left.
# Usage: prefixes_test.sh CFGSET_EXE [RUNS]   (CFGSET_LAUNCHER: Wine; the
# first prefix is WINEPREFIX's, the second made here)
set -euo pipefail
exe=$(realpath "$1")
runs=${2:-32}
wine=${CFGSET_LAUNCHER:-wine}
work=$(mktemp -d)
second=$work/prefix
mkdir "$second"
trap 'WINEPREFIX=$second wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
(
    export WINEPREFIX=$second WINEDEBUG=-all
    wineserver -p
    wineboot --init >/dev/null 2>&1
)
mkdir "$work/dir"
printf 'cdestar = ""\r\n' >"$work/dir/config.dat"
dir=$(printf 'Z:%s' "${work//\//\\}")\\dir
for p in 1 2; do
    prefix=${WINEPREFIX:-$HOME/.wine}
    [ "$p" -eq 1 ] || prefix=$second
    for i in $(seq "$runs"); do
        (
            status=0
            WINEPREFIX=$prefix "$wine" "$exe" "$dir" cdestar "P${p}R$i" >"$work/out.$p.$i" 2>&1 ||
                status=$?
            echo "$status" >"$work/status.$p.$i"
        ) &
    done
done
wait
fails=0
for p in 1 2; do
    for i in $(seq "$runs"); do
        item=P${p}R$i
        if [ "$(cat "$work/status.$p.$i")" != 0 ] || [ -s "$work/out.$p.$i" ]; then
            echo "FAIL: $item: status $(cat "$work/status.$p.$i")"
            cat "$work/out.$p.$i"
            fails=$((fails + 1))
        elif ! tr -d '"\r' <"$work/dir/config.dat" | tr ', ' '\n\n' | grep -qx "$item"; then
            echo "FAIL: $item: lost"
            fails=$((fails + 1))
        fi
    done
done
left=$(cd "$work/dir" && ls -A | grep -vx config.dat || true)
if [ -n "$left" ]; then
    echo "FAIL: left in the folder: $left"
    fails=$((fails + 1))
fi
echo "$((2 * runs)) runs, $fails failed"
[ "$fails" -eq 0 ]
