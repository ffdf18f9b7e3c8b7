#!/usr/bin/env bash
# Writes seed WAV files for fuzz_wav_load into the given directory: short
# files in every encoding sox writes, plus a few layouts sox does not make
# (INFO text chunks, the format after the data, nested containers).
set -euo pipefail
out=${1:?usage: fuzz_wav_load.sh <directory>}
mkdir -p "$out"

seed() { # <name> <rate> <sox output options...>
    local name=$1 rate=$2
    shift 2
    sox -q -n -r "$rate" "$@" "$out/$name.wav" synth 0.004 sine 440 sine 660
}

seed pcm8 8000 -b 8 -c 1
seed pcm8-29412 29412 -b 8 -c 1
seed pcm16-stereo 22050 -b 16 -c 2
seed ima 8000 -e ima-adpcm -c 1
seed ima-stereo 8000 -e ima-adpcm -c 2
seed alaw 8000 -e a-law -c 1
seed ulaw 8000 -e mu-law -c 1
seed msadpcm 8000 -e ms-adpcm -c 1
seed pcm24 8000 -b 24 -c 1
seed pcm24-plain 8000 -t wavpcm -b 24 -c 1
seed float 8000 -e floating-point -b 32 -c 1

le32() { # four little-endian bytes as printf escapes
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}

# The 8-bit file with INFO chunks between its format and its data, and an
# odd-sized comment directly inside the outermost chunk.
src="$out/pcm8.wav"
body_size=$(($(stat -c %s "$src") - 36))
{
    head -c 36 "$src" | tail -c +13 | { printf 'RIFF%bWAVE' "$(le32 $((4 + 24 + 40 + 14 + body_size)))"; cat; }
    printf 'LIST%bINFOINAM\x06\x00\x00\x00title\x00IART\x06\x00\x00\x00seed\x00\x00' "$(le32 32)"
    printf 'ICMT\x05\x00\x00\x00hello\x00'
    tail -c +37 "$src"
} >"$out/pcm8-info.wav"

# The same data with the format chunk after the data chunk.
data_size=$((body_size - 8))
{
    printf 'RIFF%bWAVE' "$(le32 $((4 + 8 + data_size + (data_size & 1) + 24)))"
    tail -c +37 "$src" | head -c $((8 + data_size))
    if [ $((data_size & 1)) -eq 1 ]; then printf '\x00'; fi
    head -c 36 "$src" | tail -c +13
} >"$out/pcm8-fmt-last.wav"

# Data inside a nested container.
{
    printf 'RIFF%bWAVE' "$(le32 $((4 + 24 + 12 + 8 + 16)))"
    head -c 36 "$src" | tail -c +13
    printf 'RIFF%bWAVE' "$(le32 $((4 + 8 + 16)))"
    printf 'data\x10\x00\x00\x00'
    head -c 16 /dev/zero | tr '\0' '\200'
} >"$out/pcm8-nested.wav"
