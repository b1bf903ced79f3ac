#!/usr/bin/env bash
# Names of one folder that the end-to-end styles do not write: a separator
# at the end or doubled behind a prefix, a share's own root, a mapped drive
# other than Z:, and a folder longer than MAX_PATH through it.  Each must
# reach the folder: the run adds its item to config.dat, status 0, silent.
# Usage: names_test.sh CFGSET_EXE   (CFGSET_LAUNCHER: how Wine is started)
# Needs the share \\cfgset-test\root of "/" in the prefix (scripts/windows);
# adds \\cfgset-test\names and drives Y: and X:, on folders of this test's,
# X: within Y:, so that Wine names a file reached through Y:\deep by X:.
set -euo pipefail
exe=$(realpath "$1")
wine=${CFGSET_LAUNCHER:-wine}
prefix=${WINEPREFIX:-$HOME/.wine}
work=$(mktemp -d)
ln -sfn "$work/dir" "$prefix/dosdevices/unc/cfgset-test/names"
ln -sfn "$work" "$prefix/dosdevices/y:"
ln -sfn "$work/deep" "$prefix/dosdevices/x:"
trap 'rm -f "$prefix/dosdevices/unc/cfgset-test/names" "$prefix/dosdevices/"[xy]:; rm -rf "$work"' EXIT
deep=deep
while [ ${#deep} -lt 280 ]; do deep="$deep/a-folder-name-of-forty-characters-or-so"; done
mkdir -p "$work/dir" "$work/$deep"
z=$(printf 'Z:%s' "${work//\//\\}")
y=$(printf 'Y:\\%s' "${deep//\//\\}")
share="\\\\cfgset-test\\root${z#Z:}"

# name | the folder it names, under $work
rows=(
    "\\\\?\\$z\\dir\\|dir"
    "\\\\?\\$z\\dir\\\\|dir"
    "\\\\?\\UNC${share#\\}\\dir\\|dir"
    "\\\\.\\$z\\\\dir\\\\|dir"
    "$share\\dir\\|dir"
    "\\\\cfgset-test\\names\\|dir"
    "\\\\cfgset-test\\names|dir"
    "\\\\?\\UNC\\cfgset-test\\names\\|dir"
    "Y:\\dir\\|dir"
    "$y|$deep"
    "$y\\|$deep"
    "\\\\?\\$y\\|$deep"
)
passes=0
fails=0
for row in "${rows[@]}"; do
    name=${row%|*}
    dir="$work/${row##*|}"
    printf 'cdestar = "A"\r\n' >"$dir/config.dat"
    status=0
    "$wine" "$exe" "$name" cdestar B >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] || [ -s "$work/out" ] ||
        [ "$(cat "$dir/config.dat")" != $'cdestar = "A,B"\r' ]; then
        echo "FAIL: $name: status $status, config.dat: $(tr -d '\r' <"$dir/config.dat")"
        cat "$work/out" "$work/err"
        fails=$((fails + 1))
    else
        passes=$((passes + 1))
    fi
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
