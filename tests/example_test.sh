#!/usr/bin/env bash
# scripts/example prints each command it runs; pasted into a shell, as a
# reader would, those lines must leave the file scripts/example leaves.
#   tests/example_test.sh     (from the top of the tree; runs scripts/example)
set -euo pipefail
out=$(bash scripts/example)
printf '%s\n' "$out" | grep -q '^\$ cfgset ' || {
    echo "example_test: scripts/example printed no command"
    exit 1
}
replay=$(mktemp -d)
trap 'rm -rf "$replay"' EXIT
mkdir -p "$replay/build-release/example"
cp examples/config.dat "$replay/build-release/example/config.dat"
printf '%s\n' "$out" | sed -n 's/^\$ //p' >"$replay/commands"
(cd "$replay" && PATH="$OLDPWD/build-release:$PATH" bash -eu commands >/dev/null)
if ! cmp -s build-release/example/config.dat "$replay/build-release/example/config.dat"; then
    echo "example_test: the commands scripts/example printed, pasted, give another file:"
    diff <(cat -v build-release/example/config.dat) <(cat -v "$replay/build-release/example/config.dat") || true
    exit 1
fi
echo "example_test: the printed commands, pasted, give the same file"
