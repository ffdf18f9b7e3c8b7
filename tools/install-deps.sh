#!/usr/bin/env bash
# Installs the Debian packages Kestrel builds, runs and tests with, skipping
# those already present. Works as root and, through sudo, as a normal user.
set -euo pipefail

packages=(
    cmake g++ make ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-multimedia-dev
    libasound2-dev libjack-jackd2-dev jackd2
    libgtest-dev libgmock-dev libbenchmark-dev
    sox libsndfile1-dev libsamplerate0-dev
    clang libclang-rt-14-dev
    xvfb imagemagick poppler-utils
    dpkg-dev lintian desktop-file-utils appstream
    qemu-system-x86 linux-image-amd64 busybox-static alsa-utils libasound2-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
# jackd2 asks about realtime scheduling; the tests run it without.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections 2>/dev/null || true
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
