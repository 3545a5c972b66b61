#!/usr/bin/env bash
# wine-prefix.sh TREE: prints the tar file of a 64-bit Wine prefix made by the Wine of TREE (wine-tree.sh),
# made once on this machine and cached beside the tree. The Wine guest stage unpacks it into its tmpfs
# instead of running "wineboot -i", which takes minutes under QEMU's emulation and seconds here.
#
# Wine runs inside the tree as the guest runs it (root, the same environment, the prefix at /tmp/prefix),
# in namespaces of its own that leave this machine untouched and unseen: the tree read-only, fresh proc,
# a /dev with the few nodes Wine needs, tmpfs for /tmp and /run; no /sys and no udev, so no HID device of
# this machine gets into the prefix's registry; no network and no display, as in the guest.
#
# The cache key is the tree (its name and the versions it got) and the recipe below, so a new tree or a
# change of how the prefix is made gives a new prefix. It is packed under a temporary name and renamed
# only when complete; a lock keeps two runs from making the same prefix at once.
source "$(dirname "$0")/../../scripts/setup.sh"

if [ $# -ne 1 ] || [ ! -f "$1/VERSIONS" ]; then
    echo "usage: $0 TREE (a tree of wine-tree.sh)" >&2
    exit 2
fi
TREE="$(cd "$1" && pwd)"

# How the prefix is made; anything here changes the key. The guest's checks (guest-wine-checks.sh) run
# Wine with the same environment: a different prefix path, user or architecture would make Wine update
# the prefix there.
RECIPE="recipe 3: wineboot -i as root; wineserver -w; the server's folder name left out; system32's copies of the tree's DLLs as links; tar -b 1024"
PREFIX_ENV=(PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run LANG=C.UTF-8 WINEPREFIX=/tmp/prefix
    WINEARCH=win64 WINEDEBUG=-all)

key="$({ echo "$RECIPE"; printf '%s\n' "${PREFIX_ENV[@]}"; basename "$TREE"; cat "$TREE/VERSIONS"; } |
    sha256sum | cut -c1-12)"
prefix="$TREE-prefix-$key.tar"
exec 8>"$(dirname "$TREE")/.lock-$(basename "$TREE")-prefix-$key"
flock 8
if [ -f "$prefix" ]; then
    echo "Wine prefix: cached in $prefix" >&2
    echo "$prefix"
    exit 0
fi

echo "Wine prefix: making it with the Wine of $TREE" >&2
work="$prefix.partial"
log="$TREE-prefix-$key.log"
as_root rm -f "$work"
start=$(date +%s)
# The namespaces end with the shell, and with them whatever Wine left running.
if ! as_root unshare --mount --propagation private --net --ipc --uts --pid --fork --mount-proc \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -euo pipefail -c '
    tree="$1" work="$2"
    shift 2
    mount --bind "$tree" "$tree"
    mount -o remount,bind,ro "$tree"
    mount -t proc proc "$tree/proc"
    mount -t tmpfs -o mode=0755 tmpfs "$tree/dev"
    while read -r node major minor; do
        mknod -m 0666 "$tree/dev/$node" c "$major" "$minor"
    done <<< "null 1 3
zero 1 5
full 1 7
random 1 8
urandom 1 9
tty 5 0"
    ln -s /proc/self/fd "$tree/dev/fd"
    mkdir -m 1777 "$tree/dev/shm"
    mount -t tmpfs -o mode=0755 tmpfs "$tree/run"
    mount -t tmpfs -o mode=1777 tmpfs "$tree/tmp"
    mkdir "$tree/tmp/home"
    mkdir -m 0700 "$tree/tmp/run"
    chroot "$tree" env -i "$@" wineboot -i
    # The registry is written when the server ends.
    chroot "$tree" env -i "$@" wineserver -w
    for file in system.reg user.reg userdef.reg .update-timestamp drive_c/windows/system32/kernel32.dll; do
        [ -f "$tree/tmp/prefix/$file" ] || { echo "the prefix has no $file"; exit 1; }
    done
    # Nine tenths of the prefix are the copies in system32 of the DLLs and drivers of Wine, byte for byte
    # those of the tree: as links to them (paths inside the tree) they stay out of what the guest writes
    # into its memory. Wine loads its DLLs from the tree either way; a program reading one reads the same.
    linked=0
    while IFS= read -r -d "" file; do
        lib="/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/${file##*/}"
        if [ -f "$tree$lib" ] && cmp -s "$file" "$tree$lib"; then
            ln -sf "$lib" "$file"
            linked=$((linked + 1))
        fi
    done < <(find "$tree/tmp/prefix/drive_c/windows/system32" -type f -print0)
    echo "system32: $linked files linked to the same files of the tree"
    # Left out: the name of the folder of the server that ran here; the guest makes its own. Records of
    # 512 KiB, which the guest reads through 9p in a third less time than in the usual 10 KiB.
    tar -C "$tree/tmp" --exclude=prefix/wineserver -b 1024 -cf "$work" prefix
    ' make-prefix "$TREE" "$work" "${PREFIX_ENV[@]}" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "wine-prefix: making the prefix failed, log in $log" >&2
    as_root rm -f "$work"
    exit 1
fi
as_root mv "$work" "$prefix"
echo "Wine prefix: made in $(( $(date +%s) - start )) s ($(du -h "$prefix" | cut -f1))" >&2
echo "$prefix"
