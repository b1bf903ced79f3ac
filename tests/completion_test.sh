#!/usr/bin/env bash
# The bash completion offers directories, then the eight keys, then
# directories for the path keys; names with spaces and quotes come back
# whole.  With WITH_BASH_COMPLETION set, bash-completion is loaded first,
# as in an interactive shell, and its own helpers do the listing.
set -u
if [ -n "${WITH_BASH_COMPLETION:-}" ]; then
    . /usr/share/bash-completion/bash_completion
fi
. "$1"
fails=0
passes=0
complete_at() { # words...
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _cfgset
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" "|"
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
mkdir "$work/inst" "$work/other" "$work/My Programs" "$work/it's" "$work/glob*"
touch "$work/file" "$work/My file"
cd "$work"

check keys 'cdepath|cdestar|cdlpath|lsppath|macpath|prtpath|ptnpath|support|' cfgset inst ''
check key_prefix 'cdepath|cdestar|cdlpath|' cfgset inst cd
check dir_first "My Programs|glob*|inst|it's|other|" cfgset ''
check dir_with_space 'My Programs|' cfgset My
check dir_with_quote "it's|" cfgset it
check dir_with_glob 'glob*|' cfgset gl
check options '--help|--verbose|--version|' cfgset --
check path_value_is_a_directory 'My Programs|' cfgset inst support M
check list_value '' cfgset inst cdestar ''
check nothing_after_value '' cfgset inst support x ''
check verbose_then_dir 'My Programs|' cfgset --verbose My
check verbose_then_keys 'cdepath|cdestar|cdlpath|' cfgset --verbose inst cd
check verbose_then_value 'inst|it'"'"'s|' cfgset --verbose inst macpath i''
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
