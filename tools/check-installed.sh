#!/usr/bin/env bash
# Checks an installed Kestrel under PREFIX (/usr of a package's root, or a
# `cmake --install` destination): the programs, their manual pages, the
# desktop entry and the software-centre file as the desktop's own validators
# see them, and the icon in every size of the icon theme.
#   tools/check-installed.sh PREFIX
set -euo pipefail

prefix=${1:?usage: tools/check-installed.sh PREFIX}
id=org.thornfield.Kestrel
failures=0

fail() {
    echo "check-installed: $*" >&2
    failures=$((failures + 1))
}

# The programs, each with its page; and no page without its program.
for program in kestrel kestrel-mirage kestrel-cli; do
    bin="$prefix/bin/$program"
    page="$prefix/share/man/man1/$program.1.gz"
    if [ ! -e "$bin" ]; then
        [ "$program" = kestrel-cli ] || fail "$bin is missing"
        [ ! -e "$page" ] || fail "$page is installed without its program"
        continue
    fi
    [ -x "$bin" ] || fail "$bin is not executable"
    if [ ! -f "$page" ]; then
        fail "$page is missing"
    elif ! gzip -t "$page" 2>/dev/null; then
        fail "$page is not gzip data"
    else
        title=$(gzip -dc "$page" | grep -m1 '^\.TH ' | cut -d' ' -f2)
        expected=$(echo "$program" | tr '[:lower:]' '[:upper:]')
        [ "$title" = "$expected" ] || fail "$page is titled '$title', not $expected"
    fi
done

desktop="$prefix/share/applications/$id.desktop"
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    grep -q '^Categories=.*Audio;.*Midi;' "$desktop" || fail "$desktop is not in Audio and Midi"
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$prefix/bin/$exec" ] || fail "$desktop starts '$exec', which is not installed"
    grep -q "^Icon=$id\$" "$desktop" || fail "$desktop does not name the icon $id"
else
    fail "$desktop is missing"
fi

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net --no-color "$metainfo" >/dev/null ||
        { appstreamcli validate --no-net --no-color "$metainfo" >&2 || true; fail "appstreamcli rejects $metainfo"; }
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "$metainfo does not launch $id.desktop"
else
    fail "$metainfo is missing"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    if [ ! -f "$icon" ]; then
        fail "$icon is missing"
        continue
    fi
    read -r -a header <<<"$(od -An -tu1 -w24 -N24 "$icon")"
    [ "${header[1]}${header[2]}${header[3]}" = "807871" ] || { fail "$icon is not a PNG"; continue; }
    width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
    height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$icon is ${width}x$height"
done

[ -f "$prefix/share/doc/kestrel/copyright" ] || fail "the copyright file is missing"

if [ "$failures" -ne 0 ]; then
    echo "check-installed: $failures problem(s) under $prefix" >&2
    exit 1
fi
echo "installed files OK under $prefix"
