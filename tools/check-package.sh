#!/usr/bin/env bash
# Builds the Debian package from a build folder whose target `programs` is
# built, and checks it as a user's machine would meet it:
#   tools/check-package.sh BUILD_DIR
# lintian (any error fails), the dependencies resolvable by apt on this
# system, an install by dpkg into a scratch root, the programs started from
# there, and the desktop entry and software-centre file validated as installed.
set -euo pipefail

build=$(cd "${1:?usage: tools/check-package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}

echo "== building the package"
rm -f "$build"/kestrel_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/kestrel_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package in $build"
deb=${debs[0]}
echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
dpkg-deb --field "$deb" Package Version Architecture Depends Suggests

echo "== lintian"
# Warnings are shown; errors fail.
lint=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || lint=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian reports errors"

echo "== dependencies"
# Every Depends must be satisfiable from this system's packages.
apt-get --simulate --quiet=2 install "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt cannot satisfy the package's dependencies"; }
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6printsupport6 libjack libasound2; do
    case "$depends" in
    *"$library"*) ;;
    *) fail "Depends lacks $library: $depends" ;;
    esac
done

echo "== installing into a scratch root"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# The root holds no system of its own: the libraries come from this one,
# whose packages apt has just checked against the Depends.
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg --root="$root" -s kestrel | grep -q '^Status: install ok installed' || fail "kestrel is not installed"

version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/kestrel" --version)
[ "$version" = "Kestrel 1.0" ] || fail "kestrel --version printed: $version"
echo "kestrel --version: $version"
"$root/usr/bin/kestrel-mirage" --help | grep -q '^Usage: kestrel-mirage' || fail "kestrel-mirage --help"
echo "kestrel-mirage --help: usage shown"
if [ -e "$root/usr/bin/kestrel-cli" ]; then
    "$root/usr/bin/kestrel-cli" --help >/dev/null || fail "kestrel-cli --help"
    echo "kestrel-cli --help: usage shown"
fi

echo "== installed files"
"$(dirname "${BASH_SOURCE[0]}")/check-installed.sh" "$root/usr"
echo "package OK"
