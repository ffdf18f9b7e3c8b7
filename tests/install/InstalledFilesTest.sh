#!/usr/bin/env bash
# Installs the build into a scratch folder and checks it: every file in its
# place and valid, the installed programs start from there. Then the checker
# itself must notice a broken desktop entry, an icon of the wrong size and a
# missing manual page.
#   InstalledFilesTest.sh BUILD_DIR CHECK_INSTALLED
set -euo pipefail
build=$1
check=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/dest" cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log"; echo "FAIL: cmake --install"; exit 1; }
prefix="$scratch/dest/usr"
"$check" "$prefix" || { echo "FAIL: the installed files"; exit 1; }

version=$("$prefix/bin/kestrel" --version)
[ "$version" = "Kestrel 1.0" ] || { echo "FAIL: installed kestrel --version: $version"; exit 1; }
"$prefix/bin/kestrel-mirage" --help | grep -q '^Usage: kestrel-mirage' ||
    { echo "FAIL: installed kestrel-mirage --help"; exit 1; }

# Each fault alone, in a copy of the good tree.
expect_fault() { # <what> <text the checker must report> <command that breaks the copy>
    local what=$1 text=$2
    shift 2
    rm -rf "$scratch/broken"
    cp -a "$scratch/dest" "$scratch/broken"
    (cd "$scratch/broken/usr" && eval "$@")
    if "$check" "$scratch/broken/usr" >"$scratch/check.log" 2>&1; then
        echo "FAIL: the checker passed $what"
        exit 1
    fi
    grep -q -- "$text" "$scratch/check.log" ||
        { cat "$scratch/check.log"; echo "FAIL: $what was not named ($text)"; exit 1; }
    echo "noticed: $what"
}
id=org.thornfield.Kestrel
expect_fault "a desktop entry without its category" "not in Audio and Midi" \
    "sed -i 's/^Categories=.*/Categories=AudioVideo;Audio;/' share/applications/$id.desktop"
expect_fault "a desktop entry the validator rejects" "desktop-file-validate rejects" \
    "sed -i 's/^Type=Application/Type=Program/' share/applications/$id.desktop"
expect_fault "a metainfo file the validator rejects" "appstreamcli rejects" \
    "sed -i 's|<summary>.*</summary>||' share/metainfo/$id.metainfo.xml"
expect_fault "an icon of the wrong size" "64x64/apps/$id.png is 32x32" \
    "cp share/icons/hicolor/32x32/apps/$id.png share/icons/hicolor/64x64/apps/$id.png"
expect_fault "a missing manual page" "kestrel-mirage.1.gz is missing" \
    "rm share/man/man1/kestrel-mirage.1.gz"
expect_fault "an uncompressed manual page" "kestrel.1.gz is not gzip data" \
    "gzip -dc share/man/man1/kestrel.1.gz > page && mv page share/man/man1/kestrel.1.gz"
echo "PASS"
