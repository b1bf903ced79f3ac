#!/usr/bin/env bash
# The bash completion as a person meets it: an interactive bash in tmux,
# a line typed and TAB pressed, and the screen read back.  Unquoted DOS
# paths (C:/CAD, C:\\CAD, a=b) must complete whole, with bash-completion
# loaded and without it.
# Usage: completion_tmux_test.sh COMPLETION_FILE
set -u
file=$(realpath "$1")
work=$(mktemp -d)
socket=$work/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/dirs/C:/CAD" "$work/dirs/a=b" "$work/dirs/My Programs"
printf 'cdestar = "SCREEN,PLOTTER"\r\n' >"$work/dirs/C:/CAD/config.dat"
passes=0
fails=0

# start [bash-completion]: a new interactive bash, its prompt '$ ', in dirs.
start() {
    tmux -S "$socket" kill-server 2>/dev/null
    {
        echo "PS1='\$ '"
        [ "${1:-}" = bash-completion ] && echo ". /usr/share/bash-completion/bash_completion"
        echo ". $(printf %q "$file")"
        # The key ^T writes a file once readline has handled every key
        # before it: the completion has then been drawn.
        echo "bind -x '\"\\C-t\": : >\"\$SYNC\"'"
        echo "cd $(printf %q "$work/dirs")"
    } >"$work/rc"
    tmux -S "$socket" new-session -d -x 160 -y 40 \
        "env -i HOME=$(printf %q "$work") TERM=screen PATH=$PATH SYNC=$(printf %q "$work/sync") bash --noprofile --rcfile $(printf %q "$work/rc") -i"
    local i
    for i in $(seq 600); do
        tmux -S "$socket" capture-pane -p -N | grep -q '^\$ ' && return
        sleep 0.05
    done
}

# check NAME TYPED WANTED: the prompt's line after typing TYPED and a TAB.
check() {
    rm -f "$work/sync"
    tmux -S "$socket" send-keys -l -- "$2"
    tmux -S "$socket" send-keys Tab C-t
    local i
    for i in $(seq 600); do
        [ -e "$work/sync" ] && break
        sleep 0.05
    done
    local got
    got=$(tmux -S "$socket" capture-pane -p -N | grep '^\$ ' | tail -n 1)
    tmux -S "$socket" send-keys C-u
    if [ "$got" = "\$ $3" ]; then
        passes=$((passes + 1))
    else
        echo "FAIL $1 ($4): got '$got', want '\$ $3'"
        fails=$((fails + 1))
    fi
}

for setup in plain bash-completion; do
    [ "$setup" = bash-completion ] && [ ! -f /usr/share/bash-completion/bash_completion ] && continue
    start "$setup"
    check colon_dir 'cfgset C:/CA' 'cfgset C:/CAD/' "$setup"
    check colon_dir_from_colon 'cfgset C:' 'cfgset C:/' "$setup"
    check backslash_dir 'cfgset C:\\CA' 'cfgset C:\\CAD\\' "$setup"
    check equals_dir 'cfgset a=' 'cfgset a=b/' "$setup"
    check space_dir 'cfgset My' 'cfgset My\ Programs/' "$setup"
    check key_after_colon_dir 'cfgset C:/CAD macp' 'cfgset C:/CAD macpath ' "$setup"
    check value_colon_dir 'cfgset C:/CAD macpath C:/CA' 'cfgset C:/CAD macpath C:/CAD/' "$setup"
    check value_after_equals_dir 'cfgset a=b support a=' 'cfgset a=b support a=b/' "$setup"
    check listed_name 'cfgset --remove C:/CAD cdestar PL' 'cfgset --remove C:/CAD cdestar PLOTTER ' "$setup"
    check backslash_listed 'cfgset --remove C:\\CAD cdestar SC' 'cfgset --remove C:\\CAD cdestar SCREEN ' "$setup"
    # Quoted, the word is not split: readline completes it as any other,
    # closing the quote before the '/'.
    check quoted_colon_dir "cfgset 'C:/CA" "cfgset 'C:/CAD'/" "$setup"
    check double_quoted_colon_dir 'cfgset "C:/CA' 'cfgset "C:/CAD"/' "$setup"
    check modifier 'cfgset --porc' 'cfgset --porcelain ' "$setup"
    check backup_no_space 'cfgset --back' 'cfgset --backup=' "$setup"
    check backup_then_dir 'cfgset --backup=old My' 'cfgset --backup=old My\ Programs/' "$setup"
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
