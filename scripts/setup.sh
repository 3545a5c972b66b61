# Shared set-up for the scripts: installs what is missing, configures and builds.
# Sourced, not run: the callers use build_project.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build and the tests need (a test reconfigures screens through Qt's private
# window-system interface, hence the private headers), the fonts the captions fall back to, GIO's
# headers for GSettings and those of libX11, libXi and libXrandr for the frame's mapping on X.
VELMIRA_PACKAGES=(cmake make g++ qt6-base-dev qt6-base-private-dev xvfb xauth x11-utils fonts-dejavu-extra
    fonts-liberation pkg-config libglib2.0-dev libx11-dev libxi-dev libxrandr-dev)
# The tests also start an autostart entry through GLib's launcher, dock an icon in a real tray, read the
# cursor the X server shows and run the program in a GNOME Wayland session (mutter with Xwayland).
VELMIRA_TEST_PACKAGES=(clang libclang-rt-14-dev libglib2.0-bin trayer libx11-dev libxfixes-dev mutter xwayland
    dbus-daemon)
# They read the double-click settings back through each desktop's own reader on a private session bus
# (xfconf-query needs its library, which the xfconf package does not pull in).
VELMIRA_TEST_PACKAGES+=(gsettings-desktop-schemas dconf-gsettings-backend dconf-service xfconf libxfconf-0-3
    libkf5config-bin libgtk-3-dev)
# In the GNOME Wayland session a probe maps a frame on Qt's Wayland platform too, where screens carry
# mutter's connector names.
VELMIRA_TEST_PACKAGES+=(qt6-wayland)
# The frame's mapping on KDE Plasma is told to the real KWin (its virtual backend) on a private bus.
VELMIRA_TEST_PACKAGES+=(kwin-wayland)
# The kernel stage boots Debian's own kernel in QEMU over a read-only share of this root; in the guest,
# udev runs the shipped rule and busybox is the initramfs.
# The autostart entries are checked with freedesktop.org's validator.
VELMIRA_TEST_PACKAGES+=(desktop-file-utils)
# The frame's mapping on X is compared with xinput's on an X server whose output can rotate (Xephyr).
VELMIRA_TEST_PACKAGES+=(xinput x11-xserver-utils xserver-xephyr)
VELMIRA_TEST_PACKAGES+=(qemu-system-x86 linux-image-amd64 busybox-static udev acl)
# The touch stage runs an X server in that guest on the dummy video driver, with both of Debian's input
# drivers, so that real touches reach the program through the kernel, libinput or evdev, and Qt; its
# desk of two screens and two frames sets up the outputs with xrandr and maps each frame with xinput,
# and its desk of one frame runs the program in tray mode beside the tray above (trayer).
VELMIRA_TEST_PACKAGES+=(xserver-xorg-core xserver-xorg-video-dummy xserver-xorg-input-libinput
    xserver-xorg-input-evdev x11-xserver-utils xinput)
# The Debian package (scripts/package.sh), and its check on a clean system (scripts/check-package.sh).
VELMIRA_DEB_PACKAGES=(dpkg-dev file lintian)
# The check also runs scripts/run.sh there from a clone of the checkout.
VELMIRA_DEB_CHECK_PACKAGES=(mmdebstrap desktop-file-utils appstream git)
# The Windows program (scripts/windows.sh): Qt for Windows from Debian's source, MinGW-w64, Wine; the
# programs' icon and its check (icoutils), the installer (wixl, and msitools to amend and read it).
VELMIRA_WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev
    dpkg-dev xz-utils wine wine64 xvfb xauth x11-utils zip unzip icoutils wixl msitools)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Several scripts may use apt at once (parallel builds, CI beside a session): one at a time.
apt_locked() { as_root flock /var/lock/velmira-apt.lock "$@"; }
apt_update() { apt_locked apt-get update -qq -o DPkg::Lock::Timeout=600; }

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    apt_update
    apt_locked env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}"
}

# VELMIRA_JOBS caps the build's parallelism (several builds sharing one machine).
build_jobs() { echo "${VELMIRA_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# stage NAME: prints the stage's heading and, at the next stage or at exit, how long the last one took.
STAGE_NAME=""
STAGE_START=0
stage_done() {
    [ -n "$STAGE_NAME" ] && echo "== $STAGE_NAME: done in $(( $(date +%s) - STAGE_START )) s"
    STAGE_NAME=""
}
stage() {
    stage_done
    STAGE_NAME="$1"
    STAGE_START=$(date +%s)
    echo "== $1"
}

# start_xvfb DIR GEOMETRY: starts Xvfb on a free display of its own choosing (named in DIR/display,
# its messages in DIR/xvfb.log); sets XVFB_PID and XVFB_DISPLAY. Fails, with the log, when it does not
# come up within 10 s. Must run in the calling shell (not in $(...)) so the variables stay set.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    [ -s "$1/display" ] || { cat "$1/xvfb.log"; echo "Xvfb did not start"; return 1; }
    XVFB_DISPLAY=":$(tr -d '\n' <"$1/display")"
}

# build_project DIR [cmake options...]
build_project() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" "$@"
    cmake --build "$dir" -j "$(build_jobs)"
}
