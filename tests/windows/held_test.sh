#!/usr/bin/env bash
# config.dat held open by another program, as an indexer or a virus
# scanner holds it, without sharing its deletion, which keeps it from being
# replaced: held for half a second, the run waits and succeeds; held for
# ten, the run stops after about two with status 1, saying config.dat is
# held, while it still is, and leaves the bytes and no config.$$$.  And
# config.lck locked by a program that shows no progress: let go within
# the lock's patience, the run waits and succeeds; held longer, it gives
# up after ten seconds, while the lock is still held.  Held shared, as a
# run that only reads holds it: --get and --dry-run share it and end at
# once; a run that writes waits for it, as for any holder; with no other
# holder, --get removes config.lck as it ends.
# Usage: held_test.sh CFGSET_EXE HOLD_FILE_EXE   (CFGSET_LAUNCHER: Wine)
set -euo pipefail
exe=$(realpath "$1")
hold=$(realpath "$2")
wine=${CFGSET_LAUNCHER:-wine}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=$(printf 'Z:%s' "${work//\//\\}")
passes=0
fails=0
fail() {
    echo "FAIL: $file held for $1 ms: $2"
    cat "$work/err"
    fails=$((fails + 1))
}

# held FILE MS HOW STATUS STDERR CONTENT [ARG...]   (HOW: open, lock or
# shared; the run's arguments, cdestar B by default)
held() {
    local ms=$2 how=$3 want_status=$4 want_err=$5 want=$6 ready status=0
    file=$1
    shift 6
    (($#)) || set -- "$dir" cdestar B
    rm -f "$work/config.lck"*
    printf 'cdestar = "A"\r\n' >"$work/config.dat"
    coproc holder { exec "$wine" "$hold" "$dir\\$file" "$ms" ${how/open/}; }
    local pid=$holder_PID
    read -r ready <&"${holder[0]}" || true
    ready=${ready%$'\r'}
    "$wine" "$exe" "$@" >/dev/null 2>"$work/err" || status=$?
    local still_held=0
    # The rest of a long hold proves nothing once the run has ended.
    kill -0 "$pid" 2>/dev/null && still_held=1 && kill "$pid"
    wait "$pid" || true
    if [ "$ready" != held ]; then
        fail "$ms" "the holder did not start"
    elif [ "$status" -ne "$want_status" ]; then
        fail "$ms" "status $status, not $want_status"
    elif [ "$(tr -d '\r' <"$work/err")" != "$want_err" ]; then
        fail "$ms" "stderr is not: $want_err"
    elif [ "$(cat "$work/config.dat")" != "$want" ]; then
        fail "$ms" "config.dat holds $(cat "$work/config.dat")"
    elif [ -e "$work/config.\$\$\$" ]; then
        fail "$ms" "config.\$\$\$ was left"
    elif [ "$want_status" -ne 0 ] && [ "$still_held" -eq 0 ]; then
        fail "$ms" "the run waited until the file was let go"
    elif [ "$how" = shared ] && [ "$1" != "$dir" ] && [ "$still_held" -eq 0 ]; then
        fail "$ms" "a run that only reads waited for another that reads"
    else
        passes=$((passes + 1))
    fi
}

shown=${dir//\\//}
held config.dat 500 open 0 "" $'cdestar = "A,B"\r'
held config.dat 10000 open 1 "cfgset: $shown\\config.dat: held open by another program" $'cdestar = "A"\r'
held config.lck 3000 lock 0 "" $'cdestar = "A,B"\r'
held config.lck 15000 lock 1 "cfgset: $shown: locked by another process" $'cdestar = "A"\r'
held config.lck 15000 shared 0 "" $'cdestar = "A"\r' --get "$dir" cdestar
held config.lck 15000 shared 0 "" $'cdestar = "A"\r' --dry-run "$dir" cdestar B
held config.lck 3000 shared 0 "" $'cdestar = "A,B"\r'
# With no other holder, a run that only reads removes config.lck as it ends.
rm -f "$work/config.lck"*
file=config.lck
"$wine" "$exe" --get "$dir" cdestar >/dev/null 2>"$work/err" || fail 0 "--get alone failed"
if compgen -G "$work/config.lck*" >/dev/null; then
    fail 0 "--get alone left config.lck"
else
    passes=$((passes + 1))
fi
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
