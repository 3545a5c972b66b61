# Shared set-up for the scripts: installs what is missing, configures and builds.
# Sourced, not run: the callers use build_project.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build and the tests need.
VELMIRA_PACKAGES=(cmake make g++ qt6-base-dev xvfb xauth x11-utils)
# The tests also start an autostart entry through GLib's launcher and dock an icon in a real tray.
VELMIRA_TEST_PACKAGES=(clang libclang-rt-14-dev libglib2.0-bin trayer)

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
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_jobs() { nproc 2>/dev/null || echo 2; }

# build_project DIR [cmake options...]
build_project() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" "$@"
    cmake --build "$dir" -j "$(build_jobs)"
}
