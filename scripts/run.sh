#!/usr/bin/env bash
# Builds Velmira Calibration into build/ and starts it; arguments are passed on to the program.
source "$(dirname "$0")/setup.sh"

ensure_packages "${VELMIRA_PACKAGES[@]}"
build_project "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

program="$ROOT/build/bin/velmira-calibration"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the program inside a virtual X server (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
