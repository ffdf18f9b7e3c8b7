#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build, all of them together within
# a bounded time, from the committed seeds in tests/fuzz/seeds/<target>/
# (copied, so the repository is not changed), and prints each target's final
# coverage. It first checks that the libraries the targets drive carry
# coverage instrumentation: without it a target is blind inside them.
# A crash, leak or sanitizer report fails the run.
#   run-fuzzers.sh <fuzz build dir> [total seconds, default 300]
# Each target gets an equal share of the total, at most 60 and at least 10 s.
# The share is each target's own: the targets run side by side, one on each
# core (KESTREL_FUZZ_JOBS, default the cores this process may use), so more
# cores only shorten the wall-clock time, never a target's fuzzing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: run-fuzzers.sh <fuzz build dir> [total seconds]}
total=${2:-300}
jobs=${KESTREL_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
status=0

fuzzers=()
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] && [ -f "$fuzzer" ] && fuzzers+=("$fuzzer")
done
if [ ${#fuzzers[@]} -eq 0 ]; then
    echo "!! no fuzz targets in $build/tests/fuzz" >&2
    exit 1
fi

# Every library of the build, instrumented: its objects register their
# coverage counters with libFuzzer.
while IFS= read -r library; do
    counters=$(nm "$library" 2>/dev/null | grep -c '__sanitizer_cov_8bit_counters_init' || true)
    if [ "${counters:-0}" -eq 0 ]; then
        echo "!! $(basename "$library") carries no coverage instrumentation" >&2
        status=1
    fi
done < <(find "$build" -name 'libkestrel_*.a' -not -path '*/CMakeFiles/*')
[ $status -eq 0 ] || exit $status

seconds=$((total / ${#fuzzers[@]}))
[ $seconds -gt 60 ] && seconds=60
[ $seconds -lt 10 ] && seconds=10

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target, start to end: its report goes to $work/<name>.out, its summary
# line to $work/<name>.line, and $work/<name>.failed exists when it failed.
fuzz_one() {
    local fuzzer=$1
    local name corpus log artifacts out
    name=$(basename "$fuzzer")
    corpus="$work/$name.corpus"
    log="$work/$name.log"
    out="$work/$name.out"
    mkdir -p "$corpus"
    if [ -d "$root/tests/fuzz/seeds/$name" ]; then
        cp -r "$root/tests/fuzz/seeds/$name/." "$corpus/"
    else
        echo "!! $name has no seeds in tests/fuzz/seeds/$name/" >>"$out"
        touch "$work/$name.failed"
    fi
    artifacts="$build/fuzz-artifacts/$name/"
    mkdir -p "$artifacts"
    echo "== $name for ${seconds}s ($(ls "$corpus" | wc -l) seeds)" >>"$out"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" 2>"$log"; then
        tail -n 60 "$log" >>"$out"
        echo "!! $name found a fault; the input is in $artifacts" >>"$out"
        touch "$work/$name.failed"
    fi
    # The last status line: "#runs DONE cov: N ft: N corp: N/size ...".
    local final runs cov ft corp line
    final=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
    runs=$(grep -E 'stat::number_of_executed_units' "$log" | tail -n 1 | awk '{print $2}' || true)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$final")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$final")
    corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$final")
    line=$(printf '%-24s coverage %6s  features %6s  corpus %5s  runs %s' \
        "$name" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${runs:-?}")
    echo "$line" >>"$out"
    echo "$line" >"$work/$name.line"
    rm -rf "$corpus" "$log"
}

echo "== ${#fuzzers[@]} targets, ${seconds}s each, $jobs at a time"
running=0
for fuzzer in "${fuzzers[@]}"; do
    if [ $running -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_one "$fuzzer" &
    running=$((running + 1))
done
wait || true

# The reports in the targets' order, whatever order they ended in.
summary=()
for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    if [ -f "$work/$name.out" ]; then
        cat "$work/$name.out"
    else
        echo "!! $name left no report"
        status=1
    fi
    [ -e "$work/$name.failed" ] && status=1
    if [ -f "$work/$name.line" ]; then
        summary+=("$(cat "$work/$name.line")")
    else
        summary+=("$name: no result")
        status=1
    fi
done

echo "== final coverage, ${seconds}s per target"
printf '%s\n' "${summary[@]}"
exit $status
