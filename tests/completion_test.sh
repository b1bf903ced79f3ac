#!/usr/bin/env bash
# The bash completion offers the options, directories, then the keys, then
# directories for the path keys, and after each mode what it takes; names
# with spaces, quotes, ':' and '=' come back whole.  With WITH_BASH_COMPLETION set, bash-completion is loaded first,
# as in an interactive shell, and its own helpers do the listing.  The
# options offered first are every word of the built cfgset's --help.
set -u
if [ -n "${WITH_BASH_COMPLETION:-}" ]; then
    . /usr/share/bash-completion/bash_completion
fi
[ $# -eq 2 ] || { echo "usage: $0 COMPLETION CFGSET" >&2; exit 2; }
. "$1"
cfgset=$(realpath "$2")
fails=0
passes=0
complete_at() { # words...
    # The line as typed, and its words as bash splits them: at blanks, and
    # at each run of ':' or '=' (COMP_WORDBREAKS), a word of its own.
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=()
    local word
    for word in "$@"; do
        while [[ $word =~ ^([^:=]*)([:=]+)(.*)$ ]]; do
            [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
            COMP_WORDS+=("${BASH_REMATCH[2]}")
            word=${BASH_REMATCH[3]}
        done
        [[ -n $word || ${COMP_WORDS[-1]:-} != *[:=] ]] && COMP_WORDS+=("$word")
    done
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
mkdir -p "$work/inst" "$work/other" "$work/My Programs" "$work/it's" "$work/glob*" \
    "$work/C:/CAD" "$work/C:/CAM" "$work/a=b" "$work/x:y=z/sub"
touch "$work/file" "$work/My file"
printf 'support = "C:/X"\r\ncdestar = "SCREEN,MOUSE,PLOTTER"\r\n' >"$work/inst/config.dat"
cd "$work"

all_dirs="C:|My Programs|a=b|glob*|inst|it's|other|x:y=z|"
keys='cdepath|cdestar|cdlpath|lsppath|macpath|prtpath|ptnpath|support|'
# name, expected (sorted, each followed by |), words...; the last word is
# the one completed.
check keys "$keys" cfgset inst ''
check key_prefix 'cdepath|cdestar|cdlpath|' cfgset inst cd
check dir_first "$all_dirs" cfgset ''
check dir_with_space 'My Programs|' cfgset My
check dir_with_quote "it's|" cfgset it
check dir_with_glob 'glob*|' cfgset gl
check path_value_is_a_directory 'My Programs|' cfgset inst support M
check list_value '' cfgset inst cdestar ''
check unknown_key_value '' cfgset inst units ''
check nothing_after_value '' cfgset inst support x ''
# A DOS path holds ':', '=' or backslashes, unquoted: what readline keeps
# of the word, up to its last ':' or '=', is left out of each reply, and
# a directory is marked with its '/' (readline, which sees only the rest,
# cannot tell).
check dos_dir '/CAD/|/CAM/|' cfgset C:/C
check dos_dir_after_colon '/CAD/|/CAM/|' cfgset C:/
check dos_dir_one '/CAD/|' cfgset C:/CAD
check dir_with_equals 'b/|' cfgset a=
check dir_with_colon_and_equals 'z/|' cfgset x:y=
check dir_below_colon_and_equals 'z/sub/|' cfgset x:y=z/
check dos_value '/CAD/|/CAM/|' cfgset inst macpath C:/C
check dos_dir_then_keys 'cdepath|cdestar|cdlpath|' cfgset C:/CAD cd
check dos_dir_backslashes '\CAD\|\CAM\|' cfgset 'C:\\C'
check dos_dir_backslash_under '\CAD\|' cfgset 'C:\\CAD'
check dos_value_backslashes '\CAD\|' cfgset inst support 'C:\\CAD'
check dos_dir_modifier_then_keys 'support|' cfgset --verbose C:/CAD su
# The options in front of DIR, by the grammar: modifiers in any order,
# at most one mode (--get after --strict alone), '--', --help and
# --version only alone.
check options '--|--backup=|--diff|--dry-run|--get|--help|--porcelain|--remove|--set|--strict|--verbose|--version|' cfgset --
check options_are_the_help_words "$("$cfgset" --help | grep -o -- '--[a-z-]*=\?' | sort -u | tr '\n' '|')" cfgset --
check options_after_modifier '--|--backup=|--diff|--dry-run|--porcelain|--remove|--set|--strict|' cfgset --verbose --
check backup_word '--backup=|' cfgset --ba
check nothing_for_backup_name '' cfgset --backup=
check options_after_backup '--|--diff|--dry-run|--porcelain|--remove|--set|--strict|--verbose|' cfgset --backup=old.dat --
check backup_then_dir 'My Programs|' cfgset --backup=old.dat My
check backup_then_keys 'support|' cfgset --backup=old.dat inst su
check get_after_strict '--get|' cfgset --strict --g
check no_get_after_other_modifier '' cfgset --diff --g
check only_end_after_mode '--|' cfgset --set --
check no_options_after_end '' cfgset -- --
check nothing_after_help '' cfgset --help ''
check nothing_after_version '' cfgset --version ''
check verbose_then_dir 'My Programs|' cfgset --verbose My
check verbose_then_keys 'cdepath|cdestar|cdlpath|' cfgset --verbose inst cd
check verbose_then_value 'inst|it'"'"'s|' cfgset --verbose inst macpath i''
check modifiers_then_keys "$keys" cfgset --porcelain --strict --dry-run --diff inst ''
check end_then_dir 'My Programs|' cfgset -- My
check end_then_keys 'support|' cfgset --verbose -- inst su
# After each mode, what it takes.
check get_keys "$keys" cfgset --get inst ''
check get_nothing_after_key '' cfgset --get inst support ''
check remove_takes_cdestar 'cdestar|' cfgset --remove inst ''
check remove_not_a_path_key '' cfgset --remove inst su
check remove_offers_listed 'MOUSE|PLOTTER|SCREEN|' cfgset --remove inst cdestar ''
check remove_listed_prefix 'PLOTTER|' cfgset --strict --remove -- inst cdestar P
check remove_nothing_listed '' cfgset --remove other cdestar ''
check remove_nothing_after_value '' cfgset --remove inst cdestar MOUSE ''
check set_keys "$keys" cfgset --set inst ''
check set_value 'My Programs|' cfgset --set inst support My
check set_second_key 'cdepath|cdestar|cdlpath|' cfgset --set inst support x cd
check set_second_value '/CAD/|/CAM/|' cfgset --set inst support x macpath C:/C
check set_list_value '' cfgset --set inst cdestar ''
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
