#!/usr/bin/env bash
# Writes the seed inputs of fuzz_mirage_model into the given directory. Each
# starts with the target's three option bytes (faults, wire, split), then
# what the program sends the sampler: requests, key edits, notes and a
# small wave-table dump.
set -euo pipefail
out=${1:?usage: fuzz_mirage_model.sh <directory>}
mkdir -p "$out"

hex() { # bytes written as hex pairs, spaces allowed
    local h=${1// /}
    printf "$(sed 's/\(..\)/\\x\1/g' <<<"$h")"
}

hex '000010 f00f0100f7' >"$out/config_request"
hex '1f0507 f00f0100f7 f00f0103f7' >"$out/faults_wire"
hex '000010 f00f01010c02010d7ff7 f00f01010e0e0e0e0e7ff7 f00f0100f7' >"$out/key_edit"
hex '000010 f00f01010c06050d0f7ff7 903c40 3c00 803c00' >"$out/loop_off_and_notes"
hex '000010 f00f0103f7 f00f0113f7' >"$out/program_dumps"
hex '000010 f00f010114037ff7 f00f0104f7' >"$out/wave_table_request"
{
    hex '000010 f00f0106 0100 00'
    for ((i = 0; i < 255; ++i)); do hex 0800; done
    hex '0801f7 f00f0104f7'
} >"$out/small_dump"
