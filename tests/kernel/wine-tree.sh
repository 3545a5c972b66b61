#!/usr/bin/env bash
# wine-tree.sh: prints the folder of a Debian 13 (trixie) system with Wine 10 in it, made with mmdebstrap
# once and cached outside the checkout (VELMIRA_CACHE, /var/cache/velmira). The Windows stage in the
# guest enters it with chroot: Debian 12's Wine 8 merges all top-level collections of a device into the
# first, and trixie's Wine needs a newer C library than this machine's, so it cannot be installed here.
#
# The cache key is the suite, the package list and the recipe below; the tree records the versions it
# got in VERSIONS. It is made under a temporary name and renamed only when complete, so an interrupted
# run is never taken for a cache; a lock keeps two runs from making the same tree at once.
source "$(dirname "$0")/../../scripts/setup.sh"

SUITE=trixie
PACKAGES=(wine wine64 libwine)
CACHE_ROOT="${VELMIRA_CACHE:-/var/cache/velmira}"

key="$({ echo "recipe 1 --variant=apt"; echo "$SUITE"; printf '%s\n' "${PACKAGES[@]}"; } | sha256sum | cut -c1-12)"
tree="$CACHE_ROOT/wine-$SUITE-$key"
[ -d "$CACHE_ROOT" ] || as_root install -d -m 0755 "$CACHE_ROOT"
exec 8>"$CACHE_ROOT/.lock-wine-$key"
flock 8
if [ -f "$tree/VERSIONS" ]; then
    echo "Wine tree: cached in $tree ($(grep '^wine ' "$tree/VERSIONS"))" >&2
    echo "$tree"
    exit 0
fi

# The archive this machine's apt uses for Debian 12, asked for the next release instead.
archive="$(apt-get indextargets --format '$(REPO_URI)' "Origin: Debian" "Created-By: Packages" |
    grep -v -- '-security' | sort -u | head -n 1)"
[ -n "$archive" ] || { apt_update; archive="$(apt-get indextargets --format '$(REPO_URI)' "Origin: Debian" \
    "Created-By: Packages" | grep -v -- '-security' | sort -u | head -n 1)"; }
[ -n "$archive" ] || { echo "wine-tree: apt knows no Debian archive" >&2; exit 1; }

echo "Wine tree: making Debian $SUITE with ${PACKAGES[*]} in $tree" >&2
work="$tree.partial"
as_root rm -rf "$work"
log="$CACHE_ROOT/wine-$SUITE-$key.log"
start=$(date +%s)
if ! as_root mmdebstrap --variant=apt --include="$(IFS=,; echo "${PACKAGES[*]}")" \
        --customize-hook='chroot "$1" apt-get clean' \
        --customize-hook='chroot "$1" dpkg-query -W -f="\${Package} \${Version}\n" > "$1/VERSIONS"' \
        "$SUITE" "$work" "deb $archive $SUITE main" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "wine-tree: mmdebstrap failed, log in $log" >&2
    exit 1
fi
as_root mv "$work" "$tree"
echo "Wine tree: made in $(( $(date +%s) - start )) s ($(grep '^wine ' "$tree/VERSIONS"))" >&2
echo "$tree"
