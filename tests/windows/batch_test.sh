#!/usr/bin/env bash
# Runs install.bat under Wine's cmd against cfgset.exe, compares what it
# prints with install.expected, and checks that the Linux build, given the
# same calls, writes the same bytes.
# Usage: batch_test.sh CFGSET_EXE CFGSET_LINUX
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
exe=$(realpath "$1")
linux=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }

inst="$work/My Programs/Draw CAD"
mkdir -p "$inst" "$work/linux"
cp "$top/examples/config.dat" "$inst/config.dat"
cp "$top/examples/config.dat" "$work/linux/config.dat"

wine cmd /c "$(win "$here/install.bat")" "$(win "$inst")" "$(win "$exe")" >"$work/out" 2>"$work/err" || {
    echo "FAIL: install.bat failed"; cat "$work/out" "$work/err"; exit 1; }
winst=$(win "$inst")
sed "s|@INSTDIR@|${winst//\\//}|" "$here/install.expected" >"$work/expected"
tr -d '\r' <"$work/out" >"$work/got"
diff -u "$work/expected" "$work/got" || { echo "FAIL: install.bat printed something else"; exit 1; }

# The same calls, made by the Linux build on a copy.
"$linux" "$work/linux" support "$winst\\SUPPORT"
"$linux" "$work/linux" cdlpath "$winst\\LIBRARY FILES"
"$linux" "$work/linux/" macpath "$winst\\\\MACROS"
"$linux" "$work/linux" cdestar PLOTTER
"$linux" "$work/linux" cdestar DIGITIZER
"$linux" "$work/linux" cdestar PLOTTER
cmp "$inst/config.dat" "$work/linux/config.dat" || { echo "FAIL: the builds wrote different bytes"; exit 1; }
echo "1 passed, 0 failed"
