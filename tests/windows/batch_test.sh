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
wine=${CFGSET_LAUNCHER:-wine}
win() { printf 'Z:%s' "${1//\//\\}"; }

# install INSTDIR LINUXCOPY [VALUEDIR]: runs install.bat into INSTDIR,
# compares what it prints, and makes the same calls with the Linux build
# on LINUXCOPY.
install() {
    local inst=$1 copy=$2 values=${3:-}
    mkdir -p "$inst" "$copy"
    cp "$top/examples/config.dat" "$inst/config.dat"
    cp "$top/examples/config.dat" "$copy/config.dat"
    local winst
    winst=$(win "$inst")
    [ -n "$values" ] || values=$winst
    "$wine" cmd /c "$(win "$here/install.bat")" "$winst" "$(win "$exe")" "$values" >"$work/out" 2>"$work/err" || {
        echo "FAIL: install.bat failed in $inst"; cat "$work/out" "$work/err"; exit 1; }
    sed "s|@INSTDIR@|${values//\\//}|" "$here/install.expected" >"$work/expected"
    tr -d '\r' <"$work/out" >"$work/got"
    diff -u "$work/expected" "$work/got" || { echo "FAIL: install.bat printed something else"; exit 1; }
    "$linux" "$copy" support "$values\\SUPPORT"
    "$linux" "$copy" cdlpath "$values\\LIBRARY FILES"
    "$linux" "$copy/" macpath "$values\\\\MACROS"
    "$linux" "$copy" cdestar PLOTTER
    "$linux" "$copy" cdestar DIGITIZER
    "$linux" "$copy" cdestar PLOTTER
    cmp "$inst/config.dat" "$copy/config.dat" || { echo "FAIL: the builds wrote different bytes"; exit 1; }
}

install "$work/My Programs/Draw CAD" "$work/linux"
# A directory named outside the ANSI code page (李四), with the paths it
# writes in the code page.
install "$work/$(printf '\xe6\x9d\x8e\xe5\x9b\x9b')/Draw CAD" "$work/linux2" 'D:\Draw CAD'
echo "2 passed, 0 failed"
