# bash completion for cfgset: [--verbose] DIR, then KEY, then VALUE (a
# directory for the path keys; a list name, which nothing can guess, for
# cdestar).

# Directories whose names start with the word typed, each one whole,
# spaces, quotes and glob characters included.
_cfgset_directories()
{
    if declare -F _filedir >/dev/null; then
        _filedir -d
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$1")
    fi
}

_cfgset()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    # --verbose goes in front of the three arguments.
    local first=1
    [[ $COMP_CWORD -gt 1 && ${COMP_WORDS[1]} == --verbose ]] && first=2
    case $((COMP_CWORD - first)) in
    0)
        if [[ $cur == -* && $first == 1 ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--verbose --help --version' -- "$cur")
        else
            _cfgset_directories "$cur"
        fi
        ;;
    1)
        [[ ${COMP_WORDS[first]} == -* ]] && return
        mapfile -t COMPREPLY < <(compgen -W 'support cdlpath macpath ptnpath prtpath cdepath lsppath cdestar' -- "$cur")
        ;;
    2)
        case ${COMP_WORDS[first + 1]} in
        support | cdlpath | macpath | ptnpath | prtpath | cdepath | lsppath)
            _cfgset_directories "$cur"
            ;;
        esac
        ;;
    esac
}
complete -F _cfgset cfgset
