#!/usr/bin/env bash
# tools/alsa-vm/run.sh BUILD_DIR [ctest args...]
#
# Runs the tests labelled "alsa" on a real kernel sequencer: boots Debian's
# kernel under QEMU with software emulation (no /dev/kvm needed), from a small
# busybox initramfs that mounts this machine's root read-only over 9p, the
# clone and the build folder read-write at their own paths and a results
# folder, chroots into it, loads snd-seq and snd-virmidi and runs
#   ctest --test-dir BUILD_DIR -L alsa --output-on-failure [ctest args...]
# with the sanitizer options of tools/build.sh test. Exits with ctest's code;
# a guest that does not finish in time is killed and counts as a failure.
#
# The guest's console and ctest's output are shown here and kept in the
# results folder (BUILD_DIR/alsa-vm unless KESTREL_VM_RESULTS names another).
#
# Knobs: KESTREL_VM_TIMEOUT (seconds, default 600), KESTREL_VM_MEMORY (MiB,
# default 2048), KESTREL_VM_CPUS (default 2), KESTREL_VM_ACCEL (QEMU's
# -accel, default tcg: CI has no /dev/kvm), KESTREL_VM_KERNEL (a
# /boot/vmlinuz-* file; default the newest one with its modules installed),
# KESTREL_VM_SELECT (ctest's selection instead of "-L alsa"), KESTREL_VM_SHELL=1
# (a shell in the guest instead of ctest, for looking around; needs a
# terminal).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ $# -lt 1 ]; then
    echo "usage: tools/alsa-vm/run.sh BUILD_DIR [ctest args...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "alsa-vm: $build is no CMake build folder" >&2
    exit 2
fi
# The sources the build was made from: tests read files from there.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$source_dir" ] || source_dir=$root

timeout_s=${KESTREL_VM_TIMEOUT:-600}
memory=${KESTREL_VM_MEMORY:-2048}
cpus=${KESTREL_VM_CPUS:-2}
accel=${KESTREL_VM_ACCEL:-tcg,thread=multi}
results=${KESTREL_VM_RESULTS:-$build/alsa-vm}

# The kernel: the newest installed one whose modules are here too, since the
# guest loads the sound modules from this machine's root.
kernel=${KESTREL_VM_KERNEL:-}
if [ -z "$kernel" ]; then
    for k in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
        if [ -f "/lib/modules/${k#/boot/vmlinuz-}/modules.dep" ]; then
            kernel=$k
            break
        fi
    done
fi
if [ -z "$kernel" ] || [ ! -r "$kernel" ]; then
    echo "alsa-vm: no readable kernel in /boot with its modules (install linux-image-amd64)" >&2
    exit 2
fi
kver=${kernel#/boot/vmlinuz-}
moddir=/lib/modules/$kver

for tool in qemu-system-x86_64 busybox; do
    if ! command -v "$tool" >/dev/null; then
        echo "alsa-vm: $tool is missing (tools/install-deps.sh installs it)" >&2
        exit 2
    fi
done
busybox=$(command -v busybox)

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-alsa-vm.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$results"
rm -f "$results"/{console.log,ctest.log,devices.txt,job.sh,rc}

# --- The initramfs: busybox, the modules for virtio and 9p, and /init. --------

ramfs=$work/ramfs
mkdir -p "$ramfs"/{bin,sbin,proc,sys,dev,newroot,lib/modules}
cp "$busybox" "$ramfs/bin/busybox"
ln -s busybox "$ramfs/bin/sh"

# Each module after the modules it needs, from modules.dep.
declare -A loaded=()
load_order=()
add_module() { # <path relative to $moddir>
    local mod=$1 deps dep
    [ -z "${loaded[$mod]:-}" ] || return 0
    loaded[$mod]=1
    deps=$(sed -n "s|^${mod}:||p" "$moddir/modules.dep")
    for dep in $deps; do
        add_module "$dep"
    done
    load_order+=("$mod")
}
for name in virtio_pci 9pnet_virtio 9p; do
    path=$(grep -E "^([^:]*/)?${name}\.ko(\.xz|\.zst|\.gz)?:" "$moddir/modules.dep" | cut -d: -f1 || true)
    if [ -z "$path" ]; then
        # Built into this kernel: nothing to load.
        grep -qE "/${name}\.ko" "$moddir/modules.builtin" && continue
        echo "alsa-vm: module $name not found in $moddir" >&2
        exit 2
    fi
    add_module "$path"
done
: >"$ramfs/modules"
for mod in "${load_order[@]}"; do
    base=$(basename "$mod")
    case "$mod" in
    *.ko) cp "$moddir/$mod" "$ramfs/lib/modules/$base" ;;
    *.ko.xz) xz -dc "$moddir/$mod" >"$ramfs/lib/modules/${base%.xz}"; base=${base%.xz} ;;
    *.ko.zst) zstd -qdc "$moddir/$mod" >"$ramfs/lib/modules/${base%.zst}"; base=${base%.zst} ;;
    *.ko.gz) gzip -dc "$moddir/$mod" >"$ramfs/lib/modules/${base%.gz}"; base=${base%.gz} ;;
    esac
    echo "$base" >>"$ramfs/modules"
done

# The folders the guest shares with this machine: 9p mount tags and the path
# each is mounted at. The clone and the build folder are shared at their own
# paths, so every path the tests carry means the same inside.
shares=()    # "tag path" pairs, in mounting order
qemu_fs=()
add_share() { # <tag> <path> <readonly: on|off>
    # QEMU's options take a comma in a value as two.
    qemu_fs+=(-fsdev "local,id=$1,path=${2//,/,,},security_model=none,readonly=$3,multidevs=remap"
        -device "virtio-9p-pci,fsdev=$1,mount_tag=$1")
}
add_share root / on
add_share src "$source_dir" off
shares+=("src $source_dir")
case "$build/" in
"$source_dir"/*) ;;
*)
    add_share build "$build" off
    shares+=("build $build")
    ;;
esac
add_share results "$results" off
shares+=("results $results")

q() { printf '%q' "$1"; }

for s in "${shares[@]}"; do
    echo "$s"
done >"$ramfs/mounts"
{
    echo "# Written by tools/alsa-vm/run.sh for one run."
    echo "results=$(q "$results")"
} >"$ramfs/config"

cat >"$ramfs/init" <<'INIT'
#!/bin/busybox sh
# The guest's first process: mount, chroot, run the job, power off.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules); do
    insmod /lib/modules/$m || echo "alsa-vm guest: insmod $m failed"
done
. /config

r=/newroot
opts=trans=virtio,version=9p2000.L,msize=524288
mount -t 9p -o ro,$opts,cache=loose root $r || { echo "alsa-vm guest: no root share"; reboot -f; }
mount -t proc proc $r/proc
mount -t sysfs sysfs $r/sys
mount -t devtmpfs devtmpfs $r/dev
mkdir -p $r/dev/shm $r/dev/pts
mount -t tmpfs -o mode=1777 tmpfs $r/dev/shm
mount -t devpts devpts $r/dev/pts
for d in /tmp /run /var/tmp; do
    mount -t tmpfs -o mode=1777 tmpfs $r$d
done
# After the tmpfs folders, so that a clone under /tmp stays visible.
while read -r tag path; do
    mkdir -p "$r$path"
    mount -t 9p -o $opts,cache=mmap "$tag" "$r$path" || echo "alsa-vm guest: cannot mount $path"
done </mounts

# The kernel asks for modules through /sbin/modprobe in this root; hand it to
# the build machine's modprobe, which knows this kernel's modules.
cat >/sbin/modprobe <<'EOF'
#!/bin/busybox sh
exec /bin/busybox chroot /newroot /sbin/modprobe "$@"
EOF
chmod +x /sbin/modprobe

setsid -c chroot $r /bin/bash "$results/job.sh" </dev/console >/dev/console 2>&1
sync
umount -a -r 2>/dev/null
reboot -f
INIT
chmod +x "$ramfs/init"

(cd "$ramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"

# --- The job the guest runs in the chroot. --------------------------------

# KESTREL_VM_SELECT replaces "-L alsa", e.g. to run a test not labelled yet.
read -r -a select <<<"${KESTREL_VM_SELECT:--L alsa}"
ctest_args=""
for a in "${select[@]}" --output-on-failure "$@"; do
    ctest_args+=" $(q "$a")"
done
root=$source_dir
. "$here/../sanitizer-env.sh"
{
    echo "# Written by tools/alsa-vm/run.sh; runs inside the guest."
    echo "export ASAN_OPTIONS=$(q "$ASAN_OPTIONS")"
    echo "export UBSAN_OPTIONS=$(q "$UBSAN_OPTIONS")"
    echo "export LSAN_OPTIONS=$(q "$LSAN_OPTIONS")"
    cat <<JOB
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run LANG=C.UTF-8 KESTREL_ALSA_VM=1
mkdir -p "\$HOME" "\$XDG_RUNTIME_DIR" && chmod 700 "\$XDG_RUNTIME_DIR"
results=$(q "$results")
echo "alsa-vm guest: \$(cut -d' ' -f1 /proc/uptime) s after boot, kernel \$(uname -r), \$(nproc) CPUs"
# The sequencer, four virtual raw MIDI ports (kernel clients 16-19) and two
# through ports (client 14), as on a desktop with an interface plugged in.
for m in snd-seq snd-hrtimer "snd-seq-dummy ports=2" snd-virmidi; do
    modprobe \$m || { echo "alsa-vm guest: modprobe \$m failed"; echo 2 >"\$results/rc"; exit 2; }
done
ls -l /dev/snd >"\$results/devices.txt" 2>&1
cat /proc/asound/seq/clients >>"\$results/devices.txt" 2>&1
if [ $(q "${KESTREL_VM_SHELL:-0}") = 1 ]; then
    cd $(q "$build") && exec /bin/bash -i
fi
start=\$(cut -d' ' -f1 /proc/uptime)
ctest --test-dir $(q "$build")$ctest_args 2>&1 | tee "\$results/ctest.log"
rc=\${PIPESTATUS[0]}
echo "alsa-vm guest: ctest ended with \$rc after \$(echo "\$start \$(cut -d' ' -f1 /proc/uptime)" | awk '{printf "%.1f", \$2 - \$1}') s"
echo \$rc >"\$results/rc"
JOB
} >"$results/job.sh"

# --- Boot. ------------------------------------------------------------------

echo "alsa-vm: booting $kernel under QEMU ($accel, $cpus CPUs, $memory MiB); results in $results"
qemu=(qemu-system-x86_64
    -nodefaults -no-user-config -no-reboot
    -machine pc -accel "$accel" -cpu max -smp "$cpus" -m "$memory"
    -display none -serial stdio -monitor none
    -kernel "$kernel" -initrd "$work/initramfs.cpio"
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init tsc=reliable"
    "${qemu_fs[@]}")

started=$(date +%s.%N)
set +e
if [ "${KESTREL_VM_SHELL:-0}" = 1 ]; then
    "${qemu[@]}"
    exit 0
fi
timeout --kill-after=10 "$timeout_s" "${qemu[@]}" </dev/null 2>&1 | tee "$results/console.log"
qemu_rc=${PIPESTATUS[0]}
set -e
elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

if [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
    echo "alsa-vm: the guest did not finish within $timeout_s s and was stopped" | tee -a "$results/console.log" >&2
    exit 1
fi
if [ ! -s "$results/rc" ]; then
    echo "alsa-vm: the guest ended (QEMU exit $qemu_rc) without a result" | tee -a "$results/console.log" >&2
    exit 1
fi
rc=$(cat "$results/rc")
echo "alsa-vm: guest finished in $elapsed s, ctest exit $rc"
exit "$rc"
