#!/usr/bin/env zsh
# The zsh completion, first its choices with zsh's helpers stood in for by
# functions that record what they were asked to offer, then for real in
# an interactive zsh on a pseudo-terminal, where names with spaces and
# quotes must come back whole.  Given the completion and the built cfgset.
(( $# == 2 )) || { print -u2 "usage: $0 COMPLETION CFGSET"; exit 2 }
file=$1
cfgset=$2
passes=0 fails=0
verdict() { # name, got, want
    if [[ $2 == $3 ]]; then
        (( passes++ ))
    else
        print -r -- "FAIL $1: got '$2', want '$3'"
        (( fails++ ))
    fi
}

() {
    _cfgset() { source "$file" }
    _describe() { # -t TAG DESCRIPTION NAME [OPTION]... [-- NAME [OPTION]...]...
        local -a names=("${(@P)4}") args=("${@[5,-1]}")
        local -i i
        for (( i = 1; i < $#args; i++ )); do
            [[ $args[i] == -- ]] && names+=("${(@P)args[i+1]}")
        done
        offered="$2: ${(j: :)${(@)names%%:*}}"
    }
    _directories() { offered="directories" }
    _files() { offered="files" }
    _message() { offered="message" }
    _values() { offered="values" }
    check() { # name, expected, words...
        local name=$1 want=$2
        shift 2
        words=("$@") CURRENT=$# PREFIX=${@[-1]} offered="nothing"
        _cfgset
        verdict $name $offered $want
    }
    local keys='keys: support cdlpath macpath ptnpath prtpath cdepath lsppath cdestar'
    check keys $keys cfgset inst ''
    check dir_first directories cfgset ''
    check options 'options: --verbose --porcelain --strict --dry-run --diff --set --remove --get -- --help --version --backup=' cfgset --
    # The options offered first are every word of the built cfgset's --help.
    local -a help_words=(${(ou)${(f)"$($cfgset --help | grep -o -- '--[a-z-]*=\?')"}})
    local -a offered_words=(${(ou)${(s: :)${offered#options: }}})
    verdict options_are_the_help_words "$offered_words" "$help_words"
    check options_after_modifier 'options: --porcelain --strict --dry-run --diff --set --remove -- --backup=' cfgset --verbose --
    check get_after_strict 'options: --verbose --porcelain --dry-run --diff --set --remove --get -- --backup=' cfgset --strict --
    check options_after_backup 'options: --verbose --porcelain --strict --dry-run --diff --set --remove --' cfgset --backup=old.dat --
    check nothing_for_backup_name message cfgset --backup=
    check backup_then_dir directories cfgset --backup=old.dat ''
    check backup_then_keys $keys cfgset --backup=old.dat inst ''
    check only_end_after_mode 'options: --' cfgset --get --
    check dir_after_end directories cfgset -- --
    check nothing_after_help nothing cfgset --help ''
    check nothing_after_version nothing cfgset --version ''
    check path_value directories cfgset inst support ''
    check list_value message cfgset inst cdestar ''
    check unknown_key_value nothing cfgset inst units ''
    check nothing_after_value nothing cfgset inst support x ''
    check verbose_dir directories cfgset --verbose ''
    check verbose_keys $keys cfgset --verbose inst ''
    check verbose_list_value message cfgset --verbose inst cdestar ''
    check modifiers_end_keys $keys cfgset --strict --diff -- inst ''
    check get_keys $keys cfgset --strict --get inst ''
    check get_nothing_after_key nothing cfgset --get inst support ''
    check remove_takes_cdestar 'keys: cdestar' cfgset --remove inst ''
    check remove_nothing_after_value nothing cfgset --remove inst cdestar X ''
    check set_keys $keys cfgset --set inst ''
    check set_value directories cfgset --set inst macpath ''
    check set_second_key $keys cfgset --set inst macpath x ''
    check set_list_value message cfgset --set inst macpath x cdestar ''
    local listed=$(mktemp -d)
    print -n 'support = "X"\r\ncdestar = "SCREEN,PLOTTER"\r\n' >$listed/config.dat
    check remove_offers_listed 'names: SCREEN PLOTTER' cfgset --remove $listed cdestar ''
    check remove_nothing_listed 'names: ' cfgset --remove $listed/none cdestar ''
    rm -rf $listed
    unfunction _cfgset _describe _directories _files _message _values check
}

# What the line holds after typing it and a TAB, as zle sees it.
zmodload zsh/zpty
work=$(mktemp -d)
mkdir -p $work/dirs/{'My Programs',"it's",inst,C:/CAD,a=b}
zpty shell ZDOTDIR=/nonexistent zsh -f -i
zpty -w shell "fpath=(${file:h} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell "dump() { print -r -- \$BUFFER > \$DUMP; BUFFER= }; zle -N dump; bindkey '^X' dump"
zpty -w shell "cd ${(q)work}/dirs"
n=0
check_line() { # name, typed, wanted
    local dump=$work/line.$(( ++n ))
    zpty -w shell "DUMP=$dump"
    zpty -w -n shell "$2"$'\t'$'\x18'
    for i in {1..600}; do [[ -s $dump ]] && break; sleep 0.05; done
    verdict $1 "$(<$dump)" $3
}
check_line dir_with_space 'cfgset My' 'cfgset My\ Programs/'
check_line dir_with_quote 'cfgset it' "cfgset it\\'s/"
check_line path_value_with_space 'cfgset inst macpath My' 'cfgset inst macpath My\ Programs/'
check_line verbose_dir_with_space 'cfgset --verbose My' 'cfgset --verbose My\ Programs/'
check_line key 'cfgset inst supp' 'cfgset inst support '
check_line colon_dir 'cfgset C:/CA' 'cfgset C:/CAD/'
check_line equals_dir 'cfgset a=' 'cfgset a=b/'
check_line modifier 'cfgset --porc' 'cfgset --porcelain '
check_line backup_no_space 'cfgset --back' 'cfgset --backup='
check_line get_key 'cfgset --strict --get inst cdl' 'cfgset --strict --get inst cdlpath '
zpty -d shell
rm -rf $work
print "$passes passed, $fails failed"
(( fails == 0 ))
