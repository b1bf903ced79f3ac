# bash completion for cfgset: DIR, then KEY, then VALUE (a path for the
# path keys; a list name, which nothing can guess, for cdestar).
_cfgset()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    case $COMP_CWORD in
    1)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
        fi
        ;;
    2)
        [[ ${COMP_WORDS[1]} == -* ]] && return
        COMPREPLY=($(compgen -W 'support cdlpath macpath ptnpath prtpath cdepath lsppath cdestar' -- "$cur"))
        ;;
    3)
        case ${COMP_WORDS[2]} in
        support | cdlpath | macpath | ptnpath | prtpath | cdepath | lsppath)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
        esac
        ;;
    esac
}
complete -F _cfgset cfgset
