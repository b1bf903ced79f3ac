#!/usr/bin/env bash
# README's maintainer scripts (its ```sh postinst, prerm and postrm blocks),
# as written, in a package of their own built with dpkg-deb: installed,
# reinstalled, removed and purged with the cfgset on PATH; a driver the
# user had listed before is left; a missing or read-only
# /opt/cad/config.dat fails the install.  Takes root and changes the
# machine (/opt/cad, /var/lib/mypkg, dpkg's database): CI runs it in the
# fresh chroot, after the package is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ] || ! command -v cfgset >/dev/null; then
    echo "maintainer_test: takes root and an installed cfgset" >&2
    exit 1
fi
if dpkg-query -W mypkg >/dev/null 2>&1 || [ -e /opt/cad ] || [ -e /var/lib/mypkg ]; then
    echo "maintainer_test: mypkg, /opt/cad or /var/lib/mypkg is there already; not touching them" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'dpkg -P mypkg >/dev/null 2>&1 || true; rm -rf "$work" /opt/cad /var/lib/mypkg' EXIT

pkg=$work/mypkg
mkdir -p "$pkg/DEBIAN"
cat >"$pkg/DEBIAN/control" <<'END'
Package: mypkg
Version: 1.0
Architecture: all
Maintainer: The cfgset developers <cfgset@example.org>
Description: the maintainer scripts of cfgset's README
END
for script in postinst prerm postrm; do
    bash scripts/readme-run --print "$script" >"$pkg/DEBIAN/$script"
    chmod 755 "$pkg/DEBIAN/$script"
done
dpkg-deb --build --root-owner-group "$pkg" "$work/mypkg.deb" >/dev/null

fails=0
expect() { # WHAT, then a command that must succeed
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        fails=$((fails + 1))
    fi
}
state() { dpkg-query -W -f='${db:Status-Abbrev}' mypkg 2>/dev/null | tr -d ' ' || true; }
plotters() { grep -o PLOTTER /opt/cad/config.dat | wc -l; }
dpkg_quiet() { dpkg "$@" >"$work/dpkg.log" 2>&1; }
fresh() { # the example, or the content given
    rm -rf /opt/cad
    mkdir -p /opt/cad
    if [ $# -eq 0 ]; then cp examples/config.dat /opt/cad/config.dat; else printf '%b' "$1" >/opt/cad/config.dat; fi
    cp /opt/cad/config.dat "$work/before"
}

fresh
expect "install: status 0, PLOTTER added and recorded" \
    bash -c 'dpkg -i "$0" >/dev/null && [ "$(dpkg-query -W -f="\${db:Status-Abbrev}" mypkg)" = "ii " ] &&
             grep -q "cdestar = \"SCREEN,MOUSE,PLOTTER\"" /opt/cad/config.dat && [ -e /var/lib/mypkg/added-plotter ]' \
    "$work/mypkg.deb"
expect "reinstall: status 0, PLOTTER there once, still recorded" \
    bash -c 'dpkg -i "$0" >/dev/null && [ "$(grep -o PLOTTER /opt/cad/config.dat | wc -l)" -eq 1 ] &&
             [ -e /var/lib/mypkg/added-plotter ]' "$work/mypkg.deb"
expect "remove: status 0, config.dat as before the install, the record gone" \
    bash -c 'dpkg -r mypkg >/dev/null && cmp -s /opt/cad/config.dat "$0" && [ ! -e /var/lib/mypkg/added-plotter ]' \
    "$work/before"
expect "purge: status 0, /var/lib/mypkg gone" \
    bash -c 'dpkg -P mypkg >/dev/null && [ ! -e /var/lib/mypkg ] && ! dpkg-query -W mypkg >/dev/null 2>&1'

fresh 'cdestar = "SCREEN,PLOTTER"\r\n'
dpkg_quiet -i "$work/mypkg.deb" || true
expect "a driver the user listed: installed, not recorded" \
    test "$(state)" = ii -a ! -e /var/lib/mypkg/added-plotter
dpkg_quiet -P mypkg || true
expect "a driver the user listed: still there after purge" cmp -s /opt/cad/config.dat "$work/before"

fresh
dpkg_quiet -i "$work/mypkg.deb" || true
rm -rf /opt/cad
expect "remove after /opt/cad went away: status 0" dpkg_quiet -P mypkg

for broken in missing read-only; do
    fresh
    case $broken in
    missing) rm -rf /opt/cad ;;
    read-only) chmod 444 /opt/cad/config.dat ;;
    esac
    status=0
    dpkg_quiet -i "$work/mypkg.deb" || status=$?
    expect "$broken /opt/cad/config.dat: dpkg fails (status $status), mypkg not installed ($(state))" \
        test "$status" -ne 0 -a "$(state)" != ii
    [ "$broken" = missing ] || expect "$broken /opt/cad/config.dat: left as it was" \
        cmp -s /opt/cad/config.dat "$work/before"
    grep -q '^cfgset: ' "$work/dpkg.log" || expect "$broken: cfgset's message in dpkg's output" false
    dpkg_quiet -P mypkg || true
done

echo "maintainer_test: $fails failed"
[ "$fails" -eq 0 ]
