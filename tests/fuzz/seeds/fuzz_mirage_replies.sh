#!/usr/bin/env bash
# Writes the seed replies of fuzz_mirage_replies into the given directory:
# a configuration reply, the same cut off, a reply with no values, and a
# lower program dump (625 values as nybbles, low first).
set -euo pipefail
out=${1:?usage: fuzz_mirage_replies.sh <directory>}
mkdir -p "$out"

hex() { # bytes written as hex pairs, spaces allowed
    local h=${1// /}
    printf "$(sed 's/\(..\)/\\x\1/g' <<<"$h")"
}

values='00000203 02000401 0f030000 0e010306 01000802 00000100 00000000'
hex "f00f0102 $values 01000100 00000f0f 0f0f0000 00000100 00000c03 00000000 0c000202 f7" \
    >"$out/config-reply.syx"
hex "f00f0102 $values f7" >"$out/config-cut-off.syx"
hex 'f00f0102f7' >"$out/short-reply.syx"

{
    hex f00f0105
    for ((i = 0; i < 625; ++i)); do
        v=$(((i * 37 + i / 24) & 255))
        printf "\\x$(printf %02x $((v & 15)))\\x$(printf %02x $((v >> 4)))"
    done
    hex f7
} >"$out/program-dump-lower.syx"
