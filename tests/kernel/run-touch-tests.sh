#!/usr/bin/env bash
# run-touch-tests.sh [BUILD]: the program from the plain build calibrated with real touches, in one QEMU
# boot of Debian's kernel with four virtual CPUs (fewer on fewer cores) (boot-guest.sh runs touch-checks.sh): uhid frames,
# the kernel's HID drivers, udev, an X server with libinput and evdev, Qt's xcb platform. BUILD is a
# configured and built tree (default build/). Passes only when every check below was reached and
# passed and the guest got to the end; anything else prints the guest's console and fails.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
source "$HERE/stage-lib.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
for file in tests/kernel/touch_frame bin/velmira-calibration bin/settings.ini probe-plugins/generic/libvelmira_touch_probe.so; do
    [ -e "$BUILD/$file" ] || { echo "touch tests: $BUILD/$file is not built" >&2; exit 1; }
done
for tool in Xorg xrandr xinput trayer; do
    command -v "$tool" > /dev/null || { echo "touch tests: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

# Every check the guest must report as passed, in order.
EXPECTED=(
    "single-touch, libinput, steady taps"
    "single-touch, evdev, steady taps"
    "multi-touch, libinput, steady taps"
    "multi-touch, evdev, steady taps"
    "single-touch, libinput, jittery taps"
    "single-touch, evdev, quick taps"
    "multi-touch, libinput, long taps"
    "single-touch, libinput, a bounce on every target"
    "multi-touch, evdev, a bounce on every target"
    "multi-touch, libinput, a second finger after the first"
    "multi-touch, libinput, a palm resting before the tap"
    "multi-touch, evdev, a palm resting before the tap"
    "single-touch, libinput, lift reports that jump"
    "single-touch, evdev, lift reports that jump"
    "single-touch, libinput, lift reports at 0, 0"
    "single-touch, libinput, a target touched 120 px off"
    "multi-touch, libinput, Escape after two targets"
    "the refused run: its touch and distance on stderr"
    "1280 x 800: single-touch, libinput, steady taps"
    "1280 x 800: multi-touch, evdev, jittery taps"
    "two frames, left then right: each frame got only its own WriteCalibration"
    "two frames, left then right: every target of both frames within 2 px"
    "two frames, right then left: each frame got only its own WriteCalibration"
    "two frames, right then left: every target of both frames within 2 px"
    "one frame on the right screen: calibrated there after Next Screen"
    "one frame on the right screen: standard error says where the frame was mapped"
    "one frame on the right screen: every target within 2 px"
    "one frame on the right screen, X restarted, started by its autostart: standard error says where the frame was mapped"
    "one frame on the right screen, X restarted, started by its autostart: every target within 2 px"
)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
VELMIRA_GUEST_CPUS="$(guest_cpus 4)" boot_stage "$log" -t "${VELMIRA_GUEST_TIMEOUT:-900}" -r "$ROOT" -r "$BUILD" \
    "$HERE/touch-checks.sh" "$ROOT" "$BUILD"
judge_stage touch "$log" "$STAGE_CODE" "$STAGE_ELAPSED" "${EXPECTED[@]}" || exit 1
echo "touch tests: ${#EXPECTED[@]} checks passed in one boot of $(guest_kernel "$log") ($STAGE_ELAPSED s)"
sed -n 's/^touch checks: \(the desk .* took .*\)/touch tests: \1/p' "$log"
