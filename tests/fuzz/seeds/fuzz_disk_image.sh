#!/usr/bin/env bash
# Writes seed disk images for fuzz_disk_image into the given directory: a new
# empty image, one with a system and sounds, and a few the loader refuses.
set -euo pipefail
out=${1:?usage: fuzz_disk_image.sh <directory>}
mkdir -p "$out"

track=5632
size=$((80 * track))

put() { # <file> <byte value> <offset>
    printf "\\x$(printf %02x "$2")" | dd of="$1" bs=1 seek="$3" conv=notrunc status=none
}

# Offset of value n of sound s's half (0 lower, 1 upper) program data.
value_at() { # <sound> <upper> <value>
    echo $(( (2 + 26 * ($1 - 1) + 13 * $2) * track + $3 ))
}

# A half whose eight wavesamples cover 32 pages each, with loops inside.
half() { # <file> <sound> <upper>
    local f=$1 s=$2 u=$3 n base
    for n in 0 1 2 3 4 5 6 7; do
        base=$((1 + 24 * n))
        put "$f" $((32 * n)) "$(value_at "$s" "$u" $((base + 15)))"
        put "$f" $((32 * n + 31)) "$(value_at "$s" "$u" $((base + 16)))"
        put "$f" $((32 * n + 8)) "$(value_at "$s" "$u" $((base + 17)))"
        put "$f" $((32 * n + 30)) "$(value_at "$s" "$u" $((base + 18)))"
        put "$f" 1 "$(value_at "$s" "$u" $((base + 8)))"
        put "$f" 40 "$(value_at "$s" "$u" $((base + 14)))"
    done
    put "$f" 99 "$(value_at "$s" "$u" $((481 + 7)))" # resonance of program 1
    # Some wave memory: the start of the second large sector on.
    seq 1 900 | head -c 3000 | dd of="$f" bs=1 seek=$(( $(value_at "$s" "$u" 0) + 1024 )) conv=notrunc status=none
}

head -c $size /dev/zero >"$out/empty.img"

cp "$out/empty.img" "$out/sounds.img"
seq 1 3000 | head -c $((2 * track - 4)) | dd of="$out/sounds.img" bs=1 seek=4 conv=notrunc status=none # a system
put "$out/sounds.img" 34 $((11 * track + 5120 + 6)) # Sample Time Adjust in the configuration
half "$out/sounds.img" 1 0
half "$out/sounds.img" 1 1
half "$out/sounds.img" 3 1

cp "$out/sounds.img" "$out/third-party.img"
printf '\x88\x09\x0b\x05' | dd of="$out/third-party.img" bs=1 seek=0 conv=notrunc status=none

cp "$out/sounds.img" "$out/top-key.img"
put "$out/top-key.img" 61 "$(value_at 1 1 $((1 + 24 * 2 + 14)))"

head -c 1000 "$out/sounds.img" >"$out/short.img"
