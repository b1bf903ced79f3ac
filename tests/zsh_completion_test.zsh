#!/usr/bin/env zsh
# The zsh completion, first its choices with zsh's helpers stood in for by
# functions that record what they were asked to offer, then for real in
# an interactive zsh on a pseudo-terminal, where names with spaces and
# quotes must come back whole.
file=$1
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
    _describe() { offered="keys: ${(j: :)${(@)${(P)4}%%:*}}" }
    _directories() { offered="directories" }
    _files() { offered="files" }
    _message() { offered="message" }
    _values() { offered="options" }
    check() { # name, expected, words...
        local name=$1 want=$2
        shift 2
        words=("$@") CURRENT=$# PREFIX=${@[-1]} offered="nothing"
        _cfgset
        verdict $name $offered $want
    }
    check keys 'keys: support cdlpath macpath ptnpath prtpath cdepath lsppath cdestar' cfgset inst ''
    check dir_first directories cfgset ''
    check options options cfgset --
    check path_value directories cfgset inst support ''
    check list_value message cfgset inst cdestar ''
    check verbose_dir directories cfgset --verbose ''
    check verbose_keys 'keys: support cdlpath macpath ptnpath prtpath cdepath lsppath cdestar' cfgset --verbose inst ''
    check verbose_list_value message cfgset --verbose inst cdestar ''
    unfunction _cfgset _describe _directories _files _message _values check
}

# What the line holds after typing it and a TAB, as zle sees it.
zmodload zsh/zpty
work=$(mktemp -d)
mkdir -p $work/dirs/{'My Programs',"it's",inst}
zpty shell ZDOTDIR=/nonexistent zsh -f -i
zpty -w shell "fpath=(${file:h} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell "dump() { print -r -- \$BUFFER > \$DUMP; BUFFER= }; zle -N dump; bindkey '^X' dump"
zpty -w shell "cd ${(q)work}/dirs"
n=0
check_line() { # name, typed, wanted
    local dump=$work/line.$(( ++n ))
    zpty -w shell "DUMP=$dump"
    zpty -w -n shell "$2"$'\t'$'\x18'
    for i in {1..100}; do [[ -s $dump ]] && break; sleep 0.05; done
    verdict $1 "$(<$dump)" $3
}
check_line dir_with_space 'cfgset My' 'cfgset My\ Programs/'
check_line dir_with_quote 'cfgset it' "cfgset it\\'s/"
check_line path_value_with_space 'cfgset inst macpath My' 'cfgset inst macpath My\ Programs/'
check_line verbose_dir_with_space 'cfgset --verbose My' 'cfgset --verbose My\ Programs/'
check_line key 'cfgset inst supp' 'cfgset inst support '
zpty -d shell
rm -rf $work
print "$passes passed, $fails failed"
(( fails == 0 ))
