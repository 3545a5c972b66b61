#!/usr/bin/env bash
# run-kernel-tests.sh [BUILD]: the program against virtual frames made by Debian's own kernel, in one
# QEMU boot (boot-guest.sh runs guest-checks.sh). BUILD is a configured and built tree (default build/).
# Passes only when the guest booted, every check below was reached and passed, and the guest got to
# the end; anything else prints the guest's console and fails.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
source "$HERE/stage-lib.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
for program in tests/kernel/kernel_probe tests/kernel/virtual_frame tests/kernel/tst_hidraw_uhid bin/velmira-touch tests/kernel/touch_frame \
    tests/kernel/kde_mapping_probe tests/kernel/fake_logind_seat; do
    [ -x "$BUILD/$program" ] || { echo "kernel tests: $BUILD/$program is not built" >&2; exit 1; }
done

# Every check the guest must report as passed, in order.
EXPECTED=(
    "gadget frame: HID_ID in device/uevent"
    "gadget frame: a USB device of dummy_hcd"
    "gadget frame: device/report_descriptor is the gadget's"
    "gadget frame: maker and product two levels above the HID device"
    "udev: the frame's node has the uaccess tag"
    "udev: another vendor's node has no uaccess tag"
    "udev: the frame's node runs the seat's uaccess step"
    "USB frame: what the program shows"
    "USB frame: the reports at the gadget"
    "another vendor's device receives nothing"
    "velmira-touch list: the frame's vendor collection, its USB strings, serial, port and lengths"
    "velmira-touch clear: the report at the gadget"
    "user without access: no device"
    "user with the node's ACL: the frame is reached"
    "user: only the granted run reached the gadget"
    "second frame: what the program shows"
    "second frame: every command reaches it, the run is cancelled"
    "second frame: the first frame gets the same"
    "second frame the user cannot open: the frame that opened is used"
    "USB frame unplugged"
    "Bluetooth frame: HID_ID names bus 0005"
    "Bluetooth frame: what the program shows"
    "Bluetooth frame: the reports"
    "no vendor collection: no device"
    "no vendor collection: nothing sent"
    "output report 5 only: no device"
    "output report 5 only: nothing sent"
    "refused descriptor: the kernel bound it"
    "refused descriptor: no device"
    "refused descriptor: nothing sent"
    "pulled mid-calibration: the program warns and ends normally"
    "pulled mid-calibration: only StartCalibration arrived"
    "uhid frames: the watch tells where the frame's own reports put the touch"
    "KDE: without KWin the frame is mapped in kcminputrc for KWin's start"
    "KDE: KWin takes the frame's touchscreen as one"
    "KDE: KWin reads the program's OutputName at its start"
    "KDE: with KWin running the frame is mapped at once"
    "KDE: KWin holds the new output"
    "KDE: KWin and the program keep the device in one group"
)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The checkout and the build are shared at their own paths as well: a clone below /tmp would be
# hidden by the guest's own /tmp.
boot_stage "$log" -t "${VELMIRA_GUEST_TIMEOUT:-900}" -r "$ROOT" -r "$BUILD" "$HERE/guest-checks.sh" "$ROOT" "$BUILD"
judge_stage kernel "$log" "$STAGE_CODE" "$STAGE_ELAPSED" "${EXPECTED[@]}" || exit 1
echo "kernel tests: ${#EXPECTED[@]} checks passed in one boot of $(guest_kernel "$log") ($STAGE_ELAPSED s)"
