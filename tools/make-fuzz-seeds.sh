#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target from its script:
# tests/fuzz/seeds/<target>.sh writes the seeds of <target> into the folder it
# is given, and this puts them into tests/fuzz/seeds/<target>/, which is
# committed. Every seed in the repository comes from such a script.
#   tools/make-fuzz-seeds.sh          rewrite the committed seed folders
#   tools/make-fuzz-seeds.sh --check  only compare them with what the scripts make
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seeds="$root/tests/fuzz/seeds"
check=false
[ "${1:-}" = "--check" ] && check=true
status=0

for script in "$seeds"/*.sh; do
    name=$(basename "$script" .sh)
    made=$(mktemp -d)
    bash "$script" "$made"
    if $check; then
        if ! diff -r "$made" "$seeds/$name" >/dev/null 2>&1; then
            echo "tests/fuzz/seeds/$name/ is not what $name.sh makes; run tools/make-fuzz-seeds.sh" >&2
            diff -rq "$made" "$seeds/$name" >&2 || true
            status=1
        fi
    else
        rm -rf "${seeds:?}/$name"
        mv "$made" "$seeds/$name"
        chmod 755 "$seeds/$name"
        echo "tests/fuzz/seeds/$name/: $(ls "$seeds/$name" | wc -l) seeds"
    fi
    rm -rf "$made"
done

# A folder without its script holds seeds nobody can make again.
for dir in "$seeds"/*/; do
    name=$(basename "$dir")
    if [ ! -f "$seeds/$name.sh" ]; then
        echo "tests/fuzz/seeds/$name/ has no script $name.sh" >&2
        status=1
    fi
done
exit $status
