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
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_SANITIZE=ON
    . "$root/tools/sanitizer-env.sh"
    # The tests labelled "alsa" need a kernel sequencer: they run in a guest.
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --timeout 600 -LE alsa
    "$root/tools/alsa-vm/run.sh" "$root/build-asan" -j 2 --timeout 300
    build_programs
    "$root/tools/check-package.sh" "$root/build"
    CC=clang CXX=clang++ configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON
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
