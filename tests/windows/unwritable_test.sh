#!/usr/bin/env bash
# A folder where config.lck cannot be made (immutable, chattr +i, which
# Wine reports as access denied): the runs that only read still run,
# under the folder's mutex alone, and a run that would write says that
# config.$$$ cannot be created; so does its dry run.  Skipped where
# chattr cannot set the flag.
# Usage: unwritable_test.sh CFGSET_EXE   (CFGSET_LAUNCHER: Wine; as root)
set -euo pipefail
exe=$(realpath "$1")
wine=${CFGSET_LAUNCHER:-wine}
work=$(mktemp -d)
trap 'chattr -i "$work/dir" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/dir"
printf 'cdestar = "A"\r\n' >"$work/dir/config.dat"
if ! chattr +i "$work/dir" 2>/dev/null; then
    echo "skipped: chattr +i is not possible here"
    exit 0
fi
dir=$(printf 'Z:%s' "${work//\//\\}")\\dir
# args | status | stdout
rows=(
    "--get $dir cdestar|0|A"
    "$dir cdestar A|0|"
    "--strict $dir cdestar A|0|"
    "--dry-run $dir cdestar A|0|"
    "--strict $dir cdestar B|5|"
    "--strict --dry-run $dir cdestar B|5|"
)
passes=0
fails=0
for row in "${rows[@]}"; do
    IFS='|' read -r args want_status want_out <<<"$row"
    status=0
    # shellcheck disable=SC2086 # the row's words are the arguments
    "$wine" "$exe" $args >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne "$want_status" ] || [ "$(tr -d '\r' <"$work/out")" != "$want_out" ]; then
        echo "FAIL: cfgset $args: status $status, not $want_status"
        cat "$work/out" "$work/err"
        fails=$((fails + 1))
    else
        passes=$((passes + 1))
    fi
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
