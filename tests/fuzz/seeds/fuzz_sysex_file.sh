#!/usr/bin/env bash
# Writes seed system-exclusive files for fuzz_sysex_file into the given
# directory: every kind of message the reader tells apart, alone and mixed
# with bytes it skips or messages it leaves out.
set -euo pipefail
out=${1:?usage: fuzz_sysex_file.sh <directory>}
mkdir -p "$out"

nybbles() { # <count> <first value>: count values as low and high nybbles
    local i v
    for ((i = 0; i < $1; i++)); do
        v=$((($2 + 37 * i) & 255))
        printf "\\x$(printf %02x $((v & 15)))\\x$(printf %02x $((v >> 4)))"
    done
}

config() { printf '\xf0\x0f\x01\x02'; nybbles 28 5; printf '\xf7'; }
lower() { printf '\xf0\x0f\x01\x05'; nybbles 625 1; printf '\xf7'; }
upper() { printf '\xf0\x0f\x01\x15'; nybbles 625 2; printf '\xf7'; }
# 256 samples: page count 1, samples, then the checksum (sum of the nybbles, mod 128).
wave() {
    local body sum=0 i
    body=$( { printf '\x01\x00'; nybbles 256 9; } | od -An -v -tu1)
    for i in $body; do sum=$((sum + i)); done
    printf '\xf0\x0f\x01\x06\x01\x00'; nybbles 256 9
    printf "\\x$(printf %02x $((sum % 128)))\\xf7"
}
report() { printf '\xf0\x0f\x01\x0d\x10\x25\x08\x04\xf7'; }

config >"$out/config.syx"
{ config; lower; upper; wave; } >"$out/backup.syx"
report >"$out/report.syx"
{ printf '\x00\xfe'; config; printf '\xf8'; report; printf '\xf0\x0f\x01\x05\x01\x90\x3c\x40'; wave; printf '\xf0\x0f'; } >"$out/mixed.syx"
{ printf '\xf0\x43\x10\x4c\x00\x00\x7e\x00\xf7'; printf '\xf0\x0f\x01\x00\xf7'; printf '\xf0\x0f\x01\x07\x12\xf7'; } >"$out/other.syx"
