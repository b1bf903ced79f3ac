#!/usr/bin/env bash
# wine-run, the launcher of the Windows tests: the program it starts runs
# with ASLR off, and Wine's own lines are sorted from the program's: each
# to the log, a start-up failure to stderr as well, the program's to
# stderr alone.
# Usage: launcher_test.sh HOLD_FILE_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
hold=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passes=0
fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

touch "$work/file"
coproc holder { exec "$here/wine-run" "$hold" "$(printf 'Z:%s' "${work//\//\\}")\\file" 3000; }
pid=$holder_PID
read -r ready <&"${holder[0]}" || true
personality=$(cat "/proc/$pid/personality" 2>/dev/null || echo none)
kill "$pid" 2>/dev/null || true
wait "$pid" || true
# ADDR_NO_RANDOMIZE is 0x0040000.
if [ "${ready%$'\r'}" != held ] || [ "$personality" = none ] ||
    [ $((0x$personality & 0x0040000)) -eq 0 ]; then
    fail "the program started with ASLR on (personality $personality)"
else
    passes=$((passes + 1))
fi

# line | log or not | stderr or not
rows=(
    "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018|1|1"
    "0024:err:virtual:map_view out of memory|1|1"
    "wine: could not load kernel32.dll, status c0000135|1|1"
    "0024:err:ole:CoInitializeEx not an error of the run|1|0"
    "0030:fixme:ntdll:NtQuerySystemInformation info_class 1|1|0"
    "cfgset: Z:/tmp/d\\config.dat: held open by another program|0|1"
    "usage: cfgset [OPTION]... DIR KEY VALUE|0|1"
)
for row in "${rows[@]}"; do
    line=${row%%|*}
    rest=${row#*|}
    : >"$work/log"
    printf '%s\r\n' "$line" | CFGSET_WINE_LOG=$work/log "$here/wine-run" --filter 2>"$work/err"
    in_log=0 in_err=0
    grep -qF "$line" "$work/log" && in_log=1
    grep -qF "$line" "$work/err" && in_err=1
    if [ "$in_log|$in_err" != "$rest" ]; then
        fail "$line: in the log $in_log, on stderr $in_err"
    else
        passes=$((passes + 1))
    fi
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
