#!/usr/bin/env bash
# Builds Velmira Calibration with its tests into build/ and runs the whole suite; non-zero on any failure.
source "$(dirname "$0")/setup.sh"

ensure_packages "${VELMIRA_PACKAGES[@]}"
build_project "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_WERROR=ON

# The tests bring their own screens (offscreen platform) and temporary folders; keep them away from
# the real session's runtime folder and configuration.
export XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
ctest --test-dir "$ROOT/build" --output-on-failure -j "$(build_jobs)"
