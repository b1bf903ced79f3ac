#!/usr/bin/env zsh
# The zsh completion's choices.  zsh's completion helpers are stood in for
# by functions that record what they were asked to offer, so the test runs
# without a terminal.
file=$1
_cfgset() { source "$file" }
_describe() { offered="keys: ${(j: :)${(@)${(P)4}%%:*}}" }
_directories() { offered="directories" }
_files() { offered="files" }
_message() { offered="message" }
_values() { offered="options" }

passes=0 fails=0
check() { # name, expected, words...
    local name=$1 want=$2
    shift 2
    words=("$@") CURRENT=$# PREFIX=${@[-1]} offered="nothing"
    _cfgset
    if [[ $offered == $want ]]; then
        (( passes++ ))
    else
        print "FAIL $name: got '$offered', want '$want'"
        (( fails++ ))
    fi
}

check keys 'keys: support cdlpath macpath ptnpath prtpath cdepath lsppath cdestar' cfgset inst ''
check dir_first directories cfgset ''
check options options cfgset --
check path_value files cfgset inst support ''
check list_value message cfgset inst cdestar ''
print "$passes passed, $fails failed"
(( fails == 0 ))
