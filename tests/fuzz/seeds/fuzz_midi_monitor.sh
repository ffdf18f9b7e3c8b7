#!/usr/bin/env bash
# Writes seeds for fuzz_midi_monitor into the given directory. The first byte
# of each chooses the pieces the stream is cut into (1 + byte % 64 bytes),
# the second how many pieces a batch holds (1 + byte % 8); pieces alternate
# between coming in and going out.
set -euo pipefail
out=${1:?usage: fuzz_midi_monitor.sh <directory>}
mkdir -p "$out"

# A configuration request and the start of its reply, in pieces of 5.
printf '\x04\x00\xf0\x0f\x01\x00\xf7\xf0\x0f\x01\x02\x01\x02\x03\x04\xf7' >"$out/request_reply"
# An edit's keys in two messages, and the parameter report after Value.
printf '\x09\x01\xf0\x0f\x01\x01\x0c\x03\x07\x0d\x7f\xf7\xf0\x0f\x01\x0d\x10\x25\x08\x04\xf7\xf0\x0f\x01\x01\x0e\x0e\x7f\xf7' >"$out/keys_report"
# A wave-table dump of one page with a clock byte inside, many batches.
{
    printf '\x07\x00\xf0\x0f\x01\x06\x01\x00'
    for i in $(seq 1 128); do printf '\x00\x08'; done
    printf '\xf8'
    for i in $(seq 1 128); do printf '\x00\x08'; done
    printf '\x01\xf7'
} >"$out/wave_dump"
# A dump cut off by a note in running status, a stray end and stray data.
printf '\x02\x03\xf0\x0f\x01\x05\x01\x02\x90\x3c\x40\x3e\x40\xf7\x01\x02\xfe' >"$out/cut_off"
