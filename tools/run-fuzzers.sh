#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a bounded time.
# Seeds: tests/fuzz/seeds/<target>/ (committed) plus tests/fuzz/seeds/<target>.sh,
# which, when present, writes generated seeds into the directory it is given.
# A crash, leak or sanitizer report fails the run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: run-fuzzers.sh <fuzz build dir> [seconds per target]}
seconds=${2:-60}
status=0

for fuzzer in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=$(mktemp -d)
    if [ -d "$root/tests/fuzz/seeds/$name" ]; then
        cp -r "$root/tests/fuzz/seeds/$name/." "$corpus/"
    fi
    if [ -x "$root/tests/fuzz/seeds/$name.sh" ]; then
        "$root/tests/fuzz/seeds/$name.sh" "$corpus"
    fi
    log=$(mktemp)
    artifacts="$build/fuzz-artifacts/$name/"
    mkdir -p "$artifacts"
    echo "== $name for ${seconds}s ($(ls "$corpus" | wc -l) seeds)"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" 2>"$log"; then
        tail -n 60 "$log"
        echo "!! $name found a fault; the input is in $artifacts"
        status=1
    else
        grep -E 'stat::number_of_executed_units' "$log" | tail -n 1 || true
    fi
    rm -rf "$corpus" "$log"
done
exit $status
