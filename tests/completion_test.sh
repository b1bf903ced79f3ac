#!/usr/bin/env bash
# The bash completion offers directories, then the eight keys, then paths.
set -u
. "$1"
fails=0
passes=0
complete_at() { # words...
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _cfgset
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
}
check() { # name, expected, words...
    local name=$1 want=$2
    shift 2
    local got
    got=$(complete_at "$@")
    if [ "$got" = "$want" ]; then
        passes=$((passes + 1))
    else
        echo "FAIL $name: got '$got', want '$want'"
        fails=$((fails + 1))
    fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/inst" "$work/other"
touch "$work/file"
cd "$work"

check keys 'cdepath cdestar cdlpath lsppath macpath prtpath ptnpath support ' cfgset inst ''
check key_prefix 'cdepath cdestar cdlpath ' cfgset inst cd
check dir_first 'inst other ' cfgset ''
check options '--help --version ' cfgset --
check path_value 'file inst other ' cfgset inst support ''
check list_value '' cfgset inst cdestar ''
check nothing_after_value '' cfgset inst support x ''
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
