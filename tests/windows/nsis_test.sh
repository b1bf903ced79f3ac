#!/usr/bin/env bash
# Builds examples/nsis/install.nsi with makensis around cfgset.exe and runs
# the installer silently under Wine: into a directory with spaces, where
# config.dat must come out byte for byte as install.bat leaves it (the same
# calls); and into one whose name the ANSI code page lacks, where cfgset
# refuses the first value, and the installer must stop with cfgset's
# status and leave config.dat as shipped.
# Usage: nsis_test.sh CFGSET_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
exe=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wine=${CFGSET_LAUNCHER:-wine}
win() { printf 'Z:%s' "${1//\//\\}"; }
passes=0
fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

makensis -V2 -DCFGSET_EXE="$exe" -DCONFIG_DAT="$top/examples/config.dat" \
    -DOUTFILE="$work/draw-cad-setup.exe" "$top/examples/nsis/install.nsi"

# install INSTDIR: runs the installer into INSTDIR; its status in status.
# /D= must come last and unquoted, as the installer reads it; cmd passes
# the line on as it is.
install() {
    status=0
    "$wine" cmd /c "$(win "$work/draw-cad-setup.exe") /S /D=$(win "$1")" >"$work/out" 2>&1 || status=$?
}

inst="$work/My Programs/Draw CAD"
install "$inst"
sed -e '/^install done$/d' -e "s|@INSTDIR@|$(win "$inst" | tr '\\' /)|" -e 's/$/\r/' \
    "$here/install.expected" >"$work/expected"
if [ "$status" -ne 0 ]; then
    fail "the installer gave status $status"; cat "$work/out"
elif ! cmp "$work/expected" "$inst/config.dat"; then
    fail "config.dat is not what the installer's calls give"; diff "$work/expected" "$inst/config.dat" || true
elif [ "$(ls -A "$inst")" != config.dat ]; then
    # An uninstaller's RMDir removes only a folder it has emptied.
    fail "the calls left more than config.dat: $(ls -A "$inst")"
else
    passes=$((passes + 1))
fi

inst="$work/$(printf '\xe6\x9d\x8e\xe5\x9b\x9b')/Draw CAD"
install "$inst"
if [ "$status" -ne 2 ]; then
    fail "a value cfgset refuses: the installer gave status $status, not cfgset's 2"; cat "$work/out"
elif ! cmp "$top/examples/config.dat" "$inst/config.dat"; then
    fail "a value cfgset refuses: config.dat changed"
elif ! grep -q '^cfgset: value.*ANSI code page lacks' "$work/out"; then
    fail "a value cfgset refuses: cfgset did not say why"; cat "$work/out"
else
    passes=$((passes + 1))
fi
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
