#!/usr/bin/env bash
# boot-guest.sh [-t SECONDS] [-c CPU] [-w DIR] [-r DIR]... COMMAND [ARGS...]
#
# Boots Debian's own kernel (the newest /boot/vmlinuz-*, or $VELMIRA_GUEST_KERNEL) in QEMU and runs
# COMMAND as root inside the guest, whose root is this machine's root shared read-only over 9p, with
# fresh tmpfs on /run and /tmp (and /dev/shm). The guest's own kernel, devices and modules are real;
# nothing the guest does reaches this machine, apart from -w DIR: that folder is shared writable and
# shows at the same path inside the guest. Paths are the same on both sides, so COMMAND may be any
# program or script of the host, and the project's build folder is there as it is; COMMAND starts in
# the current folder. The host's /tmp is not seen (the guest has its own): put what the guest needs
# elsewhere, share it with -w, or with -r DIR (read-only, at the same path, any number of times) for a
# checkout or build that lies below /tmp, /run or /dev/shm.
#
# -c CPU is QEMU's CPU model (default max); Wine needs one without TSX (Haswell-noTSX) under TCG.
#
# Everything the guest prints goes to stdout (serial console). Exits with COMMAND's exit status,
# 124 when the guest did not finish in time (default 600 s), 125 when it did not report at all.
set -euo pipefail

timeout_s=600
cpu=max
share=""
readonly_shares=()
while getopts "t:c:w:r:" opt; do
    case "$opt" in
    t) timeout_s="$OPTARG" ;;
    c) cpu="$OPTARG" ;;
    w) share="$(cd "$OPTARG" && pwd)" ;;
    r) readonly_shares+=("$(cd "$OPTARG" && pwd)") ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-t SECONDS] [-c CPU] [-w DIR] [-r DIR]... COMMAND [ARGS...]" >&2; exit 2; }

kernel="${VELMIRA_GUEST_KERNEL:-$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)}"
[ -e "$kernel" ] || { echo "boot-guest: no kernel in /boot (install linux-image-amd64)" >&2; exit 125; }
release="${kernel##*/vmlinuz-}"
[ -d "/lib/modules/$release" ] || { echo "boot-guest: no modules for $release" >&2; exit 125; }
busybox=/bin/busybox # busybox-static's: the initramfs has no libraries
[ -x "$busybox" ] || { echo "boot-guest: busybox-static is missing" >&2; exit 125; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Debian installs the kernel image readable by root only.
if [ ! -r "$kernel" ]; then
    sudo cat "$kernel" > "$work/vmlinuz" || { echo "boot-guest: $kernel is not readable" >&2; exit 125; }
    kernel="$work/vmlinuz"
fi

# The initramfs: busybox, the modules that reach the 9p root (in dependency order, virtio_ring first),
# the init and the job.
mkdir -p "$work/initramfs"/{bin,modules,proc,sys,dev,newroot}
cp "$busybox" "$work/initramfs/bin/busybox"
modprobe -S "$release" -a --show-depends virtio_pci 9pnet_virtio 9p | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' \
    > "$work/modules.list"
: > "$work/initramfs/modules/order"
while read -r module; do
    cp "$module" "$work/initramfs/modules/"
    basename "$module" >> "$work/initramfs/modules/order"
done < "$work/modules.list"
grep -q '^virtio_ring.ko$' "$work/initramfs/modules/order" || { echo "boot-guest: virtio modules not found" >&2; exit 125; }

{
    printf 'cd %q 2>/dev/null || cd /\n' "$PWD"
    [ -n "$share" ] && printf 'export VELMIRA_GUEST_SHARE=%q\n' "$share"
    printf 'exec'
    printf ' %q' "$@"
    echo
} > "$work/initramfs/job.sh"
printf '%s\n' "$share" > "$work/initramfs/share"
: > "$work/initramfs/readonly-shares"
for i in "${!readonly_shares[@]}"; do
    printf 'hostro%s %s\n' "$i" "${readonly_shares[$i]}" >> "$work/initramfs/readonly-shares"
done

cat > "$work/initramfs/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo "velmira-guest: kernel $(uname -r) up after $(cut -d' ' -f1 /proc/uptime) s"
for m in $(cat /modules/order); do
    insmod "/modules/$m" || echo "velmira-guest: insmod $m failed"
done
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /newroot; then
    echo "velmira-guest: the host root could not be mounted"
    poweroff -f
fi
r=/newroot
mount -t proc proc $r/proc
mount -t sysfs sys $r/sys
mount -t devtmpfs dev $r/dev
mkdir -p $r/dev/pts $r/dev/shm
mount -t devpts devpts $r/dev/pts
mount -t tmpfs -o mode=1777 tmpfs $r/dev/shm
mount -t tmpfs -o mode=0755 tmpfs $r/run
mount -t tmpfs -o mode=1777 tmpfs $r/tmp
share=$(cat /share)
if [ -n "$share" ]; then
    mkdir -p "$r$share"
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 hostshare "$r$share" ||
        echo "velmira-guest: the shared folder could not be mounted"
fi
# Mounted last, so a folder below the guest's own /tmp or /run is the host's again.
while read -r tag dir; do
    mkdir -p "$r$dir"
    mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose "$tag" "$r$dir" ||
        echo "velmira-guest: $dir could not be mounted"
done < /readonly-shares
ln -s /proc/self/fd $r/dev/fd
ln -s /proc/self/fd/0 $r/dev/stdin
ln -s /proc/self/fd/1 $r/dev/stdout
ln -s /proc/self/fd/2 $r/dev/stderr
mkdir $r/run/velmira
cp /job.sh $r/run/velmira/job.sh
cp /bin/busybox $r/run/velmira/busybox
cat > $r/run/velmira/init <<'END'
#!/bin/bash
# PID 1 of the switched root: runs the job, reports its status, powers the guest off.
HOME=/root TERM=dumb LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash /run/velmira/job.sh < /dev/console > /dev/console 2>&1
printf "\nvelmira-guest-exit=%s\n" $? > /dev/console
sync
/run/velmira/busybox poweroff -f
END
chmod +x $r/run/velmira/init
echo "velmira-guest: running the job after $(cut -d' ' -f1 /proc/uptime) s"
# A real root rather than a chroot: udevadm and other tools refuse some requests inside a chroot.
exec switch_root $r /run/velmira/init
EOF
chmod +x "$work/initramfs/init"
(cd "$work/initramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) > "$work/initrd.cpio"

# Debian's kernel zeroes every page it hands out (init_on_alloc), a hardening that costs emulated CPU
# time and that no check here depends on: off, the stages took 2 to 6 % less.
qemu=(qemu-system-x86_64 -accel tcg -cpu "$cpu" -smp "${VELMIRA_GUEST_CPUS:-2}" -m "${VELMIRA_GUEST_MEMORY:-1024}"
      -display none -monitor none -serial stdio -no-reboot -nic none
      -kernel "$kernel" -initrd "$work/initrd.cpio"
      -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init init_on_alloc=0"
      -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap)
[ -n "$share" ] && qemu+=(-virtfs "local,path=$share,mount_tag=hostshare,security_model=none,multidevs=remap")
for i in "${!readonly_shares[@]}"; do
    qemu+=(-virtfs "local,path=${readonly_shares[$i]},mount_tag=hostro$i,security_model=none,readonly=on,multidevs=remap")
done

set +e
timeout --kill-after=10 "$timeout_s" "${qemu[@]}" < /dev/null | tee "$work/console" | sed -u 's/\r$//'
status=("${PIPESTATUS[@]}")
set -e
[ "${status[0]}" -eq 124 ] && { echo "boot-guest: the guest did not finish within $timeout_s s" >&2; exit 124; }
code="$(tr -d '\r' < "$work/console" | sed -n 's/^velmira-guest-exit=\([0-9]*\)$/\1/p' | tail -n 1)"
[ -n "$code" ] || { echo "boot-guest: the guest ended without running the job (qemu status ${status[0]})" >&2; exit 125; }
exit "$code"
