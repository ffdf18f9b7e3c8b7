#!/usr/bin/env bash
# Writes seeds for fuzz_midi_input into the given directory. The first byte
# of each chooses the pieces the stream is fed in (1 + byte % 64 bytes).
set -euo pipefail
out=${1:?usage: fuzz_midi_input.sh <directory>}
mkdir -p "$out"

# A configuration request and the start of its reply, fed a byte at a time.
printf '\x00\xf0\x0f\x01\x00\x0d\xf7\xf0\x0f\x01\x02\x01\x02\x03\x04\xf7' >"$out/request_reply"
# Notes with running status, a program change and a song position pointer.
printf '\x02\x90\x3c\x40\x3e\x40\x80\x3c\x00\xc3\x05\xf2\x10\x20' >"$out/short_messages"
# Realtime bytes inside an exclusive message and inside a note.
printf '\x03\xf0\x01\xf8\x02\xfe\x03\xf7\x90\x3c\xf8\x40' >"$out/realtime"
# An exclusive message cut off by a status byte, a stray end, stray data.
printf '\x05\xf0\x01\x02\xc0\x05\xf7\x01\x02\xf0\xf0\x7f\xf7\xf4\xf6\x11' >"$out/cut_off"
