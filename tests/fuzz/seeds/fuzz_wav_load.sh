#!/usr/bin/env bash
# Writes the seed WAV files of fuzz_wav_load into the given directory: short
# files in every encoding sox writes (without dither, so the bytes are the
# same on every run), a few layouts sox does not make (INFO text chunks, the
# format after the data, nested containers), and the odd fields and sizes the
# loader refuses or bounds.
set -euo pipefail
out=${1:?usage: fuzz_wav_load.sh <directory>}
mkdir -p "$out"

seed() { # <name> <rate> <sox output options...>
    local name=$1 rate=$2
    shift 2
    sox -D -q -n -r "$rate" "$@" "$out/$name.wav" synth 0.004 sine 440 sine 660
}

seed pcm8 8000 -b 8 -c 1
seed pcm8-29412 29412 -b 8 -c 1
seed pcm16-stereo 22050 -b 16 -c 2
seed ima 8000 -e ima-adpcm -c 1
seed ima-stereo 8000 -e ima-adpcm -c 2
seed alaw 8000 -e a-law -c 1
seed ulaw 8000 -e mu-law -c 1
seed msadpcm 8000 -e ms-adpcm -c 1
seed gsm 8000 -e gsm-full-rate -c 1
seed pcm24 8000 -b 24 -c 1
seed pcm24-plain 8000 -t wavpcm -b 24 -c 1
seed float 8000 -e floating-point -b 32 -c 1

le32() { # four little-endian bytes as printf escapes
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}
le16() {
    printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255))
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

# 16 data bytes after a format chunk of the given fields.
odd() { # <name> <tag> <channels> <rate> <bits>
    local name=$1 tag=$2 channels=$3 rate=$4 bits=$5
    {
        printf 'RIFF%bWAVEfmt \x10\x00\x00\x00' "$(le32 $((4 + 24 + 8 + 16)))"
        printf '%b%b%b%b' "$(le16 "$tag")" "$(le16 "$channels")" "$(le32 "$rate")" "$(le32 "$rate")"
        printf '%b%b' "$(le16 "$channels")" "$(le16 "$bits")"
        printf 'data\x10\x00\x00\x00'
        head -c 16 /dev/zero | tr '\0' '\201'
    } >"$out/$name.wav"
}
odd channels-0 1 0 8000 8
odd channels-65535 1 65535 8000 8
odd bits-0 1 1 8000 0
odd rate-0 1 1 0 8
odd rate-max 1 1 4294967295 8

# A format chunk of 1 and of 15 bytes; sizes that claim 4 GiB.
{
    printf 'RIFF%bWAVEfmt \x01\x00\x00\x00\x01\x00' "$(le32 $((4 + 10 + 24)))"
    printf 'data\x10\x00\x00\x00'
    head -c 16 /dev/zero | tr '\0' '\201'
} >"$out/fmt-1-byte.wav"
{
    printf 'RIFF%bWAVEfmt \x0f\x00\x00\x00' "$(le32 $((4 + 24 + 24)))"
    head -c 36 "$src" | tail -c +21 | head -c 15
    printf '\x00data\x10\x00\x00\x00'
    head -c 16 /dev/zero | tr '\0' '\201'
} >"$out/fmt-15-bytes.wav"
{
    printf 'RIFF%bWAVEfmt \xff\xff\xff\xff' "$(le32 $((4 + 24 + 24)))"
    head -c 36 "$src" | tail -c +21
    printf 'data\x10\x00\x00\x00'
    head -c 16 /dev/zero | tr '\0' '\201'
} >"$out/fmt-size-max.wav"
{
    head -c 36 "$src" | tail -c +13 | { printf 'RIFF%bWAVE' "$(le32 $((4 + 24 + 8 + 40)))"; cat; }
    printf 'ICMT\xff\xff\xff\xffa comment \x01\x1b[2J with control bytes'
} >"$out/text-size-max.wav"
