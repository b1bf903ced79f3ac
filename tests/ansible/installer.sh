#!/bin/sh
# An installer's settings step: set -eu and --strict, so that a mistyped
# DIR, a mistyped key or a file it may not write stops the installer at
# that line, with cfgset's status, before it goes on as if it had worked.
# It records the list value only if this run added it, so that an
# uninstaller takes out only what was put in.
#   installer.sh DIR
set -eu
dir=$1

cfgset --strict "$dir" support 'C:\DRAW\SUPPORT'
cfgset --strict "$dir" cdlpath 'C:\DRAW\LIB'
added=$(cfgset --strict --porcelain "$dir" cdestar PLOTTER)
case $added in
changed*) echo PLOTTER >>"$dir/cfgset.added" ;;
esac
echo "installer: $dir/config.dat set up"
