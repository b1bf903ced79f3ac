#!/usr/bin/env bash
# Lints a manual page at the level that judges the page itself, warnings
# and worse (mandoc -T lint -W warning): whether the pages its SEE ALSO
# names are installed on this machine says nothing of the page, so that
# check, a style message, is left out, and MANPATH is the page's own
# directory so that no system database is read either.
# Usage: lint_test.sh MANDOC PAGE            passes when PAGE is clean
#        lint_test.sh MANDOC --broken PAGE   passes when the lint fails on
#            PAGE with each message that its '.\" lint: ' lines name
set -euo pipefail
mandoc=$1
broken=0
[ "$2" = --broken ] && { broken=1; shift; }
page=$2
MANPATH=$(dirname "$page")
export MANPATH

status=0
out=$("$mandoc" -T lint -W warning "$page" 2>&1) || status=$?
if [ "$broken" = 0 ]; then
    [ -z "$out" ] || printf '%s\n' "$out"
    exit "$status"
fi

if [ "$status" = 0 ]; then
    echo "FAIL: the lint passed $page, which has mistakes in it"
    exit 1
fi
failed=0
while IFS= read -r want; do
    if ! grep -qF -- ": $want" <<<"$out"; then
        echo "FAIL: the lint did not say: $want"
        failed=1
    fi
done < <(sed -n 's/^\.\\" lint: //p' "$page")
if [ "$failed" = 1 ] || ! grep -q '^\.\\" lint: ' "$page"; then
    printf 'the lint said:\n%s\n' "$out"
    exit 1
fi
echo "the lint caught each of the $(grep -c '^\.\\" lint: ' "$page") mistakes of $page"
