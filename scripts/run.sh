#!/usr/bin/env bash
# Builds Velmira Calibration (the program and velmira-touch, no tests) into build/ and starts the
# program; arguments are passed on to it.
source "$(dirname "$0")/setup.sh"

ensure_packages "${VELMIRA_PACKAGES[@]}"
# Without the tests, whose configuration needs the test packages too; scripts/test.sh turns them on again.
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_BUILD_TESTS=OFF
# The program's target also puts the default settings.ini beside it when there is none.
cmake --build "$ROOT/build" -j "$(build_jobs)" --target velmira-calibration velmira-touch

program="$ROOT/build/bin/velmira-calibration"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the program inside a virtual X server (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
