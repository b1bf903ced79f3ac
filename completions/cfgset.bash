# bash completion for cfgset.  The words, as the tool reads them:
#   cfgset [MODIFIER]... [MODE] [--] DIR ...
#   MODIFIER: --verbose --porcelain --strict --dry-run --diff --backup=NAME
#   no mode:  DIR KEY VALUE
#   --set:    DIR KEY VALUE [KEY VALUE]...
#   --remove: DIR cdestar VALUE
#   --get:    DIR KEY (after --strict alone)
# VALUE is a directory for the path keys; for cdestar a name, which only
# --remove can offer: the names the list holds.  NAME is a new file's
# name beside config.dat: nothing to offer.

_cfgset_path_keys='support cdlpath macpath ptnpath prtpath cdepath lsppath'
_cfgset_modifiers='--verbose --porcelain --strict --dry-run --diff --backup='

# bash splits a word at each ':' and '=' (COMP_WORDBREAKS), so C:/CAD and
# a=b come as three words each; put them together again, into words and
# cword, with cur the word up to the cursor.  bash-completion's
# _init_completion does it where it is loaded.
_cfgset_words()
{
    if declare -F _init_completion >/dev/null; then
        local prev
        _init_completion -n := && return
        return 1
    fi
    local line=${COMP_LINE:0:COMP_POINT} at=0 i piece glued=0
    words=() cword=0
    for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
        piece=${COMP_WORDS[i]}
        local rest=${line:at}
        local lead=${rest%%[![:space:]]*}
        at=$((at + ${#lead}))
        ((i == COMP_CWORD)) && piece=${line:at}
        if ((i > 0 && ${#lead} == 0)) && [[ $piece == [:=]* || $glued == 1 ]]; then
            words[-1]+=$piece
        else
            words+=("$piece")
        fi
        # A piece that ends in ':' or '=' glues the next one to it.
        glued=0
        [[ $piece == *[:=] ]] && glued=1
        at=$((at + ${#piece}))
    done
    cword=$((${#words[@]} - 1))
    cur=${words[cword]}
}

# Readline replaces only what follows the last ':' or '=' of an unquoted
# word (both in COMP_WORDBREAKS): the part of cur before it, in kept.
_cfgset_kept()
{
    local breaks=${COMP_WORDBREAKS//[^:=]/}
    kept=
    [[ $cur == [\'\"]* ]] && return
    [[ -n $breaks && $cur == *["$breaks"]* ]] && kept=${cur%"${cur##*["$breaks"]}"}
}

# Each reply loses what readline keeps of the word.
_cfgset_trim_breaks()
{
    local kept
    _cfgset_kept
    [[ -n $kept ]] && COMPREPLY=("${COMPREPLY[@]#"$kept"}")
}

# Directories whose names start with the word typed, each one whole,
# spaces, quotes and glob characters included.  A DOS path typed with
# backslashes (C:\\CAD) names what the tool will use, C:/CAD: it is
# looked up that way and offered back with backslashes.
_cfgset_directories()
{
    compopt -o filenames 2>/dev/null
    if [[ $cur == *\\\\* ]]; then
        local dir
        compopt -o nospace 2>/dev/null
        while IFS= read -r dir; do
            dir=${dir//\//\\}
            COMPREPLY+=("$dir\\")
        done < <(compgen -d -- "${cur//\\\\//}")
        return
    fi
    if declare -F _filedir >/dev/null; then
        _filedir -d
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
    # Readline marks a directory by the name it inserts, which lacks what
    # it keeps of the word: mark them here.
    local kept
    _cfgset_kept
    if [[ -n $kept ]] && ((${#COMPREPLY[@]})); then
        COMPREPLY=("${COMPREPLY[@]/%//}")
        compopt -o nospace 2>/dev/null
    fi
}

# The names the cdestar line of DIR/config.dat lists, for --remove.  DIR
# as typed: its backslash escapes undone (read without -r), then each
# backslash a separator, as the tool takes it.
_cfgset_listed()
{
    local dir line
    IFS= read dir <<<"${1/#\~/$HOME}"
    local file=${dir//\\//}/config.dat
    [[ -r $file ]] || return
    while IFS= read -r line; do
        line=${line%$'\r'}
        [[ $line == cdestar* && $line == *\"*\"* ]] || continue
        line=${line#*\"}
        line=${line%%\"*}
        local IFS=,
        mapfile -t COMPREPLY < <(compgen -W "$line" -- "$cur")
        return
    done <"$file"
}

# The options that may come next, given the ones before.
_cfgset_options()
{
    local given=" $* " word options=
    for word in $_cfgset_modifiers; do
        [[ $given == *" $word "* || ($word == *= && $given == *" $word"*) ]] || options+=" $word"
    done
    if [[ $given != *" --set "* && $given != *" --remove "* && $given != *" --get "* ]]; then
        options+=' --set --remove'
        [[ $given == "  " || $given == " --strict " ]] && options+=' --get'
    else
        options=
    fi
    options+=' --'
    (($# == 0)) && options+=' --help --version'
    printf '%s\n' $options
}

_cfgset()
{
    local cur words cword
    COMPREPLY=()
    _cfgset_words || return
    # The options in front, up to DIR or '--'.
    local first=1 mode=
    while ((first < cword)) && [[ ${words[first]} == --* ]]; do
        case ${words[first]} in
        --help | --version) return ;;
        --set | --remove | --get) mode=${words[first]} ;;
        --) first=$((first + 1)) && break ;;
        esac
        first=$((first + 1))
    done
    local at=$((cword - first))
    if ((at == 0)); then
        if [[ $cur == --backup=* && ${words[first - 1]} != -- ]]; then
            return
        elif [[ $cur == -* && ${words[first - 1]} != -- ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_cfgset_options "${words[@]:1:first-1}")" -- "$cur")
            # NAME follows --backup= in the same word.
            [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
        else
            _cfgset_directories
        fi
        _cfgset_trim_breaks
        return
    fi
    # What the word is, by the mode: a key, or the value of which key.
    local role=
    case $mode in
    --set) ((at % 2)) && role=key || role=value:${words[cword - 1]} ;;
    --get) ((at == 1)) && role=key ;;
    --remove) ((at == 1)) && role=list-key || { ((at == 2)) && role=listed; } ;;
    *) ((at == 1)) && role=key || { ((at == 2)) && role=value:${words[first + 1]}; } ;;
    esac
    case $role in
    key) mapfile -t COMPREPLY < <(compgen -W "$_cfgset_path_keys cdestar" -- "$cur") ;;
    list-key) mapfile -t COMPREPLY < <(compgen -W cdestar -- "$cur") ;;
    listed) _cfgset_listed "${words[first]}" ;;
    value:*) [[ " $_cfgset_path_keys " == *" ${role#value:} "* ]] && _cfgset_directories ;;
    esac
    _cfgset_trim_breaks
}
complete -F _cfgset cfgset
