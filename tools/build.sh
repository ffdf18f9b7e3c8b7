#!/usr/bin/env bash
# One entry point for a fresh machine:
#   tools/build.sh run      install what is missing, build the programs, start Kestrel
#   tools/build.sh test     install what is missing, build with sanitizers, run every test
#                           (those labelled "alsa" in a QEMU guest with a kernel sequencer),
#                           build and check the Debian package, run the fuzzers
#   tools/build.sh package  install what is missing, build the programs and the Debian
#                           package (build/kestrel_*.deb), and check it
#   tools/build.sh bench    install what is missing, build optimised, run the benchmarks
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
mode=${1:-run}
shift || true

"$root/tools/install-deps.sh"

configure_and_build() { # <dir> <cmake args...>
    local dir=$1
    shift
    cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$root/$dir" -j "$jobs"
}

# The programs and their installed files only, no tests: what running, installing and
# the package need.
build_programs() {
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" -j "$jobs" --target programs
}

case "$mode" in
run)
    build_programs
    exec "$root/build/app/kestrel" "$@"
    ;;
package)
    build_programs
    "$root/tools/check-package.sh" "$root/build"
    ;;
test)
    # A sanitizer's report needs only line tables (functions, files, lines,
    # inlined frames), not the variables' descriptions: -g1 compiles faster.
    lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_SANITIZE=ON "${lines_only[@]}"
    . "$root/tools/sanitizer-env.sh"
    # Many tests wait (on timers, on the JACK server's cycles, on the wire's
    # pace) more than they compute: the builds of the programs and of the fuzz
    # targets fill those gaps, at the lowest priority, so that the tests still
    # get the cores whenever they ask for them.
    logs=$(mktemp -d)
    (
        renice -n 19 -p "$BASHPID" >/dev/null
        build_programs
        CC=clang CXX=clang++ configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON \
            "${lines_only[@]}"
    ) >"$logs/builds.log" 2>&1 &
    builds=$!
    tested=0
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --timeout 600 -LE alsa || tested=$?
    # The tests labelled "alsa" need a kernel sequencer: they run in a guest.
    guest=0
    "$root/tools/alsa-vm/run.sh" "$root/build-asan" -j 2 --timeout 300 || guest=$?
    built=0
    wait "$builds" || built=$?
    echo "== the programs' and the fuzz targets' builds, beside the tests"
    cat "$logs/builds.log"
    rm -rf "$logs"
    [ "$tested" -eq 0 ] || exit "$tested"
    [ "$guest" -eq 0 ] || { echo "!! the ALSA tests in the guest failed" >&2; exit "$guest"; }
    [ "$built" -eq 0 ] || { echo "!! the builds beside the tests failed" >&2; exit "$built"; }
    "$root/tools/check-package.sh" "$root/build"
    "$root/tools/run-fuzzers.sh" "$root/build-fuzz" "${KESTREL_FUZZ_SECONDS:-300}"
    ;;
bench)
    configure_and_build build-release -DCMAKE_BUILD_TYPE=Release
    for b in "$root"/build-release/bench/*/bench_*; do
        [ -x "$b" ] || continue
        echo "== $(basename "$b")"
        "$b"
    done
    ;;
*)
    echo "usage: tools/build.sh run|test|package|bench" >&2
    exit 2
    ;;
esac
