#!/usr/bin/env bash
# The Debian package on a clean system. Builds it (scripts/package.sh), makes a minimal Debian 12 with
# mmdebstrap (its apt variant: the essential packages and apt alone) in a temporary folder, from the
# mirrors this machine's apt uses, and there:
#   - installs it with apt-get, without recommends, so its dependencies come from the archive;
#   - sees its maintainer scripts leave udev alone in the chroot and where udevadm is missing, and have
#     it reload its rules and re-apply them to hidraw nodes where it runs (a stand-in udevadm that logs);
#   - starts /usr/bin/velmira-calibration offscreen with the window probe (tests/packaging/), which
#     reports the window: the seven buttons of the default /etc/velmira-calibration/settings.ini and the
#     theme's icon; an edit of that file changes the buttons and survives a reinstall (a conffile);
#   - has desktop-file-validate and appstreamcli validate check the installed launcher and metainfo;
#   - finds the user's guide, the README's first part, in /usr/share/doc/velmira-calibration/;
#   - starts it as root in tray mode, which writes the machine-wide autostart entry, and sees removing
#     and purging the package take that entry away, but not one that starts another copy; with
#     /etc/xdg/xdg-ubuntu first in XDG_CONFIG_DIRS the entry goes there, and purging takes it too;
#   - purges it and checks that no file of it is left;
#   - with the system back as it was made, runs scripts/run.sh --version from a clean clone of this
#     checkout, as a new user of the README would: it installs what its build needs and prints the
#     version (the time this takes is printed).
# Needs root for mmdebstrap (chroot, mounts). Downloads are kept in VELMIRA_DEB_CACHE
# (/var/tmp/velmira-deb-cache), so later runs fetch nothing new; versions the archive has dropped go.
source "$(dirname "$0")/setup.sh"

# The part that runs as mmdebstrap's customize hook, on this machine, with the new system's folder.
if [ "${1:-}" = "--inside" ]; then
    root="$2"
    in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
    fail() { echo "check-package: $*" >&2; exit 1; }

    # What the system came with, to see it back there before scripts/run.sh runs.
    in_root dpkg-query -W -f='${Package}\n' | sort >"$CHECK_WORK/packages.made"
    cp "$CHECK_DEB" "$root/tmp/package.deb"
    cp -r "$CHECK_PLUGINS" "$root/tmp/probe-plugins"
    mkdir -m 0700 "$root/tmp/run"
    # apt_get ARGS...: apt-get in the new system, its chatter shown only when it fails.
    apt_get() { in_root apt-get -y -q "$@" >"$CHECK_WORK/apt.log" 2>&1 || { tail -n 40 "$CHECK_WORK/apt.log"; fail "apt-get $* failed"; }; }
    # udevadm_calls: what the maintainer scripts asked of the stand-in udevadm so far, one call a line.
    # It stands where udev installs it: apt runs dpkg with a PATH of its own, without /usr/local.
    printf '#!/bin/sh\necho "$*" >>/tmp/udevadm.log\n' >"$root/usr/bin/udevadm"
    chmod 0755 "$root/usr/bin/udevadm"
    : >"$root/tmp/udevadm.log"
    udevadm_calls() { paste -sd '|' "$root/tmp/udevadm.log"; }
    udev_reload='control --reload-rules|trigger --subsystem-match=hidraw --action=change'

    # In a chroot udev does not run (no control socket): udevadm is there but left alone.
    apt_get install --no-install-recommends /tmp/package.deb
    [ -z "$(udevadm_calls)" ] || fail "udevadm was called in a chroot: $(udevadm_calls)"
    in_root dpkg-query -L velmira-calibration >"$CHECK_WORK/files"

    for path in /usr/bin/velmira-calibration /usr/lib/velmira-calibration/velmira-calibration \
        /usr/lib/velmira-calibration/settings.ini /etc/velmira-calibration/settings.ini \
        /usr/lib/udev/rules.d/70-velmira-touch.rules /usr/share/applications/velmira-calibration.desktop \
        /usr/share/metainfo/com.velmira.calibration.metainfo.xml \
        /usr/share/icons/hicolor/scalable/apps/velmira-calibration.svg \
        /usr/share/man/man1/velmira-calibration.1.gz /usr/bin/velmira-touch /usr/share/man/man1/velmira-touch.1.gz \
        /usr/share/bash-completion/completions/velmira-touch /usr/share/doc/velmira-calibration/README.md.gz; do
        grep -qx "$path" "$CHECK_WORK/files" || fail "$path is not in the package"
        [ -e "$root$path" ] || [ -L "$root$path" ] || fail "$path is not installed"
    done
    # The user's guide is the README's first part, alone.
    zcat "$root/usr/share/doc/velmira-calibration/README.md.gz" >"$CHECK_WORK/guide"
    grep -qx '## "No device found, please check connection!"' "$CHECK_WORK/guide" || fail "the installed guide is not the user's guide"
    ! grep -q "end of the user's guide\|^## For developers" "$CHECK_WORK/guide" || fail "the installed guide goes beyond the user's guide"
    [ "$(readlink "$root/usr/lib/velmira-calibration/settings.ini")" = /etc/velmira-calibration/settings.ini ] ||
        fail "lib/velmira-calibration/settings.ini is not the link to /etc"
    in_root dpkg-query -W -f='${Conffiles}\n' velmira-calibration | grep -q ' /etc/velmira-calibration/settings.ini ' ||
        fail "/etc/velmira-calibration/settings.ini is not a conffile"

    # expect_window CALIBRATION-BUTTON...: the installed program, started through its link, shows these
    # calibration buttons, the five others and the theme's icon at every size the package ships.
    expect_window() {
        {
            echo "window|Velmira Calibration  v2.31"
            for caption in "$@" "Remove Calibration" "Change to Single Touch" "Optimize Double-Click" \
                "Next Screen (Enter)" "Exit"; do
                echo "button|$caption"
            done
            echo "icon|$CHECK_ICON_SIZES"
        } >"$CHECK_WORK/expected"
        in_root QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/tmp/probe-plugins QT_QPA_GENERIC_PLUGINS=velmirawindowprobe \
            VELMIRA_PROBE_ICON=/usr/share/icons/hicolor/%1x%1/apps/velmira-calibration.png \
            HOME=/tmp XDG_RUNTIME_DIR=/tmp/run XDG_CONFIG_DIRS=/tmp/xdg XDG_CONFIG_HOME=/tmp/config \
            timeout 60 /usr/bin/velmira-calibration >"$CHECK_WORK/seen" || fail "the program ended with $?"
        diff -u "$CHECK_WORK/expected" "$CHECK_WORK/seen" || fail "the installed program's window is not as expected"
        echo "check-package: the window showed the $# calibration button(s) of /etc/velmira-calibration/settings.ini: $*"
    }
    expect_window "5-Point Calibration" "16-Point Calibration"
    # The command-line companion runs through its link too; without a frame it says so (exit code 1).
    code=0
    in_root /usr/bin/velmira-touch list >"$CHECK_WORK/touch" 2>&1 || code=$?
    [ "$code" = 1 ] || { cat "$CHECK_WORK/touch"; fail "velmira-touch list ended with $code, not 1 (no frame)"; }
    printf '[config]\nsystray=0\ncaliModeSelect=8\n' >"$root/etc/velmira-calibration/settings.ini"
    expect_window "5-Point Calibration"
    # Where udev runs (its control socket is there), installing reloads the rules and re-applies them.
    mkdir -p "$root/run/udev"
    perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0]) or die "$!\n"' "$root/run/udev/control"
    apt_get install --reinstall /tmp/package.deb
    grep -qx 'caliModeSelect=8' "$root/etc/velmira-calibration/settings.ini" || fail "a reinstall lost the edited settings"
    [ "$(udevadm_calls)" = "$udev_reload" ] || fail "installing asked udevadm for: $(udevadm_calls)"

    desktop-file-validate "$root/usr/share/applications/velmira-calibration.desktop"
    appstreamcli validate --no-net "$root/usr/share/metainfo/com.velmira.calibration.metainfo.xml"

    # Root in tray mode writes the machine-wide autostart entry, here the new system's own
    # /etc/xdg/autostart: removing the package takes it away, and so does purging it (here the entry
    # as it was, put back after the removal). An entry that starts another copy stays.
    autostart="$root/etc/xdg/autostart/Quorvex.desktop"
    printf '[config]\nsystray=1\ncaliModeSelect=8\n' >"$root/etc/velmira-calibration/settings.ini"
    in_root QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/tmp/probe-plugins QT_QPA_GENERIC_PLUGINS=velmirawindowprobe \
        HOME=/tmp XDG_RUNTIME_DIR=/tmp/run XDG_CONFIG_HOME=/tmp/config \
        timeout 60 /usr/bin/velmira-calibration >/dev/null 2>"$CHECK_WORK/tray.err" || fail "the program in tray mode ended with $?"
    grep -qxF 'velmira.autostart: autostart for every user: /etc/xdg/autostart/Quorvex.desktop (enabled)' \
        "$CHECK_WORK/tray.err" || { cat "$CHECK_WORK/tray.err"; fail "root in tray mode did not say it wrote the machine-wide entry"; }
    grep -qxF 'Exec="/usr/lib/velmira-calibration/velmira-calibration" -bg' "$autostart" ||
        fail "root in tray mode wrote no machine-wide autostart entry for the installed program"
    cp "$autostart" "$CHECK_WORK/autostart"
    # Removing also reloads (once, not again for the purge); where udevadm is missing it is not called.
    apt_get remove velmira-calibration
    [ ! -e "$autostart" ] || fail "removing the package left its autostart entry"
    cp "$CHECK_WORK/autostart" "$autostart"
    apt_get purge velmira-calibration
    [ ! -e "$autostart" ] || fail "purging the package left its autostart entry"
    [ "$(udevadm_calls)" = "$udev_reload|$udev_reload" ] || fail "installing and removing asked udevadm for: $(udevadm_calls)"
    rm "$root/usr/bin/udevadm"
    printf '[Desktop Entry]\nType=Application\nName=Quorvex\nExec="/opt/velmira/velmira-calibration" -bg\n' >"$autostart"
    apt_get install /tmp/package.deb
    apt_get purge velmira-calibration
    grep -qxF 'Exec="/opt/velmira/velmira-calibration" -bg' "$autostart" || fail "purging took another copy's autostart entry"
    rm "$autostart"
    # With a folder of the system's own first in $XDG_CONFIG_DIRS (Ubuntu's /etc/xdg/xdg-ubuntu) the entry
    # for every user goes there; an earlier start without the variable and with tray mode off left a
    # disabled one in /etc/xdg. Purging takes both.
    apt_get install /tmp/package.deb
    mkdir "$root/etc/xdg/xdg-ubuntu"
    in_root QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/tmp/probe-plugins QT_QPA_GENERIC_PLUGINS=velmirawindowprobe \
        HOME=/tmp XDG_RUNTIME_DIR=/tmp/run XDG_CONFIG_HOME=/tmp/config \
        timeout 60 /usr/bin/velmira-calibration >/dev/null 2>&1 || fail "the program without tray mode ended with $?"
    grep -qxF 'Hidden=true' "$autostart" || fail "root without tray mode wrote no disabled entry in /etc/xdg"
    printf '[config]\nsystray=1\ncaliModeSelect=8\n' >"$root/etc/velmira-calibration/settings.ini"
    in_root QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/tmp/probe-plugins QT_QPA_GENERIC_PLUGINS=velmirawindowprobe \
        HOME=/tmp XDG_RUNTIME_DIR=/tmp/run XDG_CONFIG_HOME=/tmp/config XDG_CONFIG_DIRS=/etc/xdg/xdg-ubuntu:/etc/xdg \
        timeout 60 /usr/bin/velmira-calibration >/dev/null 2>"$CHECK_WORK/tray.err" || fail "the program in tray mode ended with $?"
    ubuntu="$root/etc/xdg/xdg-ubuntu/autostart/Quorvex.desktop"
    grep -qxF 'velmira.autostart: autostart for every user: /etc/xdg/xdg-ubuntu/autostart/Quorvex.desktop (enabled)' \
        "$CHECK_WORK/tray.err" || { cat "$CHECK_WORK/tray.err"; fail "root did not write the entry for every user in xdg-ubuntu"; }
    grep -qxF 'Exec="/usr/lib/velmira-calibration/velmira-calibration" -bg' "$ubuntu" || fail "no enabled entry in xdg-ubuntu"
    apt_get purge velmira-calibration
    [ ! -e "$ubuntu" ] || fail "purging the package left its autostart entry in /etc/xdg/xdg-ubuntu"
    [ ! -e "$autostart" ] || fail "purging the package left its disabled autostart entry in /etc/xdg"
    rm -r "$root/etc/xdg/xdg-ubuntu"
    rm -r "$root/run/udev"
    while read -r path; do
        if [ -L "$root$path" ] || { [ -e "$root$path" ] && [ ! -d "$root$path" ]; }; then
            fail "$path is left after the purge"
        fi
    done <"$CHECK_WORK/files"
    for dir in /etc/velmira-calibration /usr/lib/velmira-calibration; do
        [ ! -e "$root$dir" ] || fail "$dir is left after the purge"
    done
    echo "check-package: installed, ran, validated, reloaded udev only where it runs, took its autostart entry away, purged cleanly"

    # The README's run command on this fresh system, from a clean clone of the checkout (its last
    # commit): nothing is installed but what the system was made with, so it must install every
    # package its configure and build need.
    run_started=$(date +%s)
    apt_get autoremove --purge
    in_root dpkg-query -W -f='${Package}\n' | sort >"$CHECK_WORK/packages.now"
    diff -u "$CHECK_WORK/packages.made" "$CHECK_WORK/packages.now" ||
        fail "the system is not back as it was made, for scripts/run.sh"
    if git -c safe.directory='*' -C "$ROOT" rev-parse -q --verify HEAD >/dev/null; then
        commit="$(git -c safe.directory='*' -C "$ROOT" rev-parse HEAD)"
        git -c safe.directory='*' clone -q --no-checkout "$ROOT" "$root/tmp/source"
        git -C "$root/tmp/source" -c advice.detachedHead=false checkout -q "$commit"
    else
        commit="the files (no git checkout)"
        mkdir "$root/tmp/source"
        tar -C "$ROOT" --exclude='./build*' -cf - . | tar -C "$root/tmp/source" -xf -
    fi
    in_root HOME=/root VELMIRA_JOBS="$(build_jobs)" bash /tmp/source/scripts/run.sh --version >"$CHECK_WORK/run.log" 2>&1 ||
        { tail -n 40 "$CHECK_WORK/run.log"; fail "scripts/run.sh --version failed on a fresh system"; }
    [ "$(tail -n 1 "$CHECK_WORK/run.log")" = "velmira-calibration $CHECK_VERSION" ] ||
        { tail -n 40 "$CHECK_WORK/run.log"; fail "scripts/run.sh --version did not end with the version $CHECK_VERSION"; }
    installed="$(sed -n 's/^Installing missing packages: //p' "$CHECK_WORK/run.log" | wc -w)"
    echo "check-package: scripts/run.sh --version from a clean clone of $commit installed $installed packages," \
        "built the programs and printed the version, in $(( $(date +%s) - run_started )) s"
    exit 0
fi

ensure_packages "${VELMIRA_PACKAGES[@]}" "${VELMIRA_DEB_PACKAGES[@]}" "${VELMIRA_DEB_CHECK_PACKAGES[@]}"
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=VELMIRA_JOBS,VELMIRA_DEB_CACHE "$0" "$@"

CHECK_DEB="$("$ROOT/scripts/package.sh" | tail -n 1)"
# The window probe, from the plain build.
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_BUILD_TESTS=ON >/dev/null
cmake --build "$ROOT/build" -j "$(build_jobs)" --target velmira_window_probe
CHECK_PLUGINS="$ROOT/build/probe-plugins"
# "16=same 22=same ...": every size the package installs.
CHECK_ICON_SIZES="$(ls "$ROOT"/packaging/icons/velmira-calibration-*.png | sed 's/.*-\([0-9]*\)\.png/\1/' | sort -n |
    sed 's/$/=same/' | paste -sd ' ')"
CHECK_VERSION="$(sed -n 's/^project(VelmiraCalibration VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
CHECK_WORK="$(mktemp -d)"
trap 'rm -rf "$CHECK_WORK"' EXIT
export CHECK_DEB CHECK_PLUGINS CHECK_ICON_SIZES CHECK_VERSION CHECK_WORK

# The Debian archive as this machine's apt reaches it: its bookworm suites (updates and security too).
mirrors() {
    apt-get indextargets --format 'deb $(REPO_URI) $(RELEASE) $(COMPONENT)' "Origin: Debian" "Created-By: Packages" |
        grep ' bookworm[-a-z]* main$' | sort -u
}
mapfile -t MIRRORS < <(mirrors)
if [ ${#MIRRORS[@]} -eq 0 ]; then
    apt_update
    mapfile -t MIRRORS < <(mirrors)
fi
[ ${#MIRRORS[@]} -gt 0 ] || { echo "check-package: apt knows no Debian 12 (bookworm) archive"; exit 1; }

CACHE="${VELMIRA_DEB_CACHE:-/var/tmp/velmira-deb-cache}"
mkdir -p "$CACHE"
mmdebstrap --variant=apt --skip=download/empty \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
    --setup-hook="sync-in $CACHE /var/cache/apt/archives/" \
    --customize-hook="\"$ROOT/scripts/check-package.sh\" --inside \"\$1\"" \
    --customize-hook='chroot "$1" apt-get autoclean -qq' \
    --customize-hook="sync-out /var/cache/apt/archives $CACHE" \
    bookworm /dev/null "${MIRRORS[@]}"
