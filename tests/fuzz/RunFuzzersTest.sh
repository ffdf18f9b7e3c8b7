#!/usr/bin/env bash
# tools/run-fuzzers.sh against stand-in fuzz targets (scripts that answer as
# libFuzzer does): each target gets its share of the time and its seeds, no
# more targets run at once than asked, the reports come in the targets'
# order, and one target's crash fails the whole run while the others still
# report.
#   RunFuzzersTest.sh RUN_FUZZERS
set -euo pipefail
runner=${1:?usage: RunFuzzersTest.sh RUN_FUZZERS}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

targets=(fuzz_disk_image fuzz_midi_input fuzz_sysex_file fuzz_wav_load)
record="$scratch/record"

# <crashing target or ""> : a fake build with the four targets.
make_build() {
    local crashing=$1
    rm -rf "$scratch/build" "$record"
    mkdir -p "$scratch/build/tests/fuzz" "$record"
    for name in "${targets[@]}"; do
        cat >"$scratch/build/tests/fuzz/$name" <<EOF
#!/usr/bin/env bash
corpus=\${@: -1}
echo "\$*" >"$record/$name.args"
ls "\$corpus" | wc -l >"$record/$name.seeds"
touch "$record/running.$name"
ls "$record" | grep -c '^running\.' >>"$record/concurrency"
sleep 1
rm "$record/running.$name"
echo "#77 DONE cov: 11 ft: 22 corp: 33/1Kb exec/s: 0 rss: 1Mb" >&2
echo "stat::number_of_executed_units: 77" >&2
[ "$name" != "$crashing" ] || { echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow" >&2; exit 1; }
exit 0
EOF
        chmod +x "$scratch/build/tests/fuzz/$name"
    done
}

# Every target passes: each ran once with a quarter of the 40 s, on a copy of
# all its seeds, two at a time.
make_build ""
if ! KESTREL_FUZZ_JOBS=2 "$runner" "$scratch/build" 40 >"$scratch/out" 2>&1; then
    cat "$scratch/out"
    fail "a run whose targets all pass failed"
fi
for name in "${targets[@]}"; do
    grep -q -- "-max_total_time=10 " "$record/$name.args" 2>/dev/null ||
        fail "$name did not get 10 s: $(cat "$record/$name.args" 2>/dev/null)"
    seeds=$(ls "$root/tests/fuzz/seeds/$name" | wc -l)
    [ "$(cat "$record/$name.seeds" 2>/dev/null)" = "$seeds" ] ||
        fail "$name did not get its $seeds seeds"
done
most=$(sort -n "$record/concurrency" | tail -n 1)
[ "$most" = 2 ] || fail "targets at once: $most, not 2"
order=$(grep -oE '^fuzz_[a-z_]+ +coverage' "$scratch/out" | awk '{print $1}' | tail -n 4 | tr '\n' ' ')
[ "$order" = "${targets[*]} " ] || fail "the final summary is not in the targets' order: $order"
grep -q "fuzz_wav_load            coverage     11  features     22  corpus    33  runs 77" "$scratch/out" ||
    fail "a target's final figures are missing"

# One target crashes: the run fails and names it, the others still report.
make_build fuzz_midi_input
if KESTREL_FUZZ_JOBS=3 "$runner" "$scratch/build" 40 >"$scratch/out" 2>&1; then
    fail "a run with a crashing target passed"
fi
grep -q "!! fuzz_midi_input found a fault" "$scratch/out" || fail "the crashing target is not named"
grep -q "heap-buffer-overflow" "$scratch/out" || fail "the crash's report is not shown"
grep -q "found a fault" <(grep -v fuzz_midi_input "$scratch/out") && fail "a passing target is said to have failed"
for name in "${targets[@]}"; do
    grep -q "^$name .*runs 77" "$scratch/out" || fail "$name did not report beside the crash"
done
most=$(sort -n "$record/concurrency" | tail -n 1)
[ "$most" -le 3 ] || fail "targets at once: $most, more than 3"

[ $failures -eq 0 ] && echo "run-fuzzers: all checks passed"
exit $((failures > 0))
