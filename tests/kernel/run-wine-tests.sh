#!/usr/bin/env bash
# run-wine-tests.sh [BUILD] [FILES]: the Windows build under Wine 10 against USB gadget frames made by
# Debian's own kernel, in one QEMU boot (boot-guest.sh runs guest-wine-checks.sh). BUILD is the Linux
# build (its virtual_frame makes the gadgets; default build/), FILES the Windows programs and their DLLs
# (scripts/windows.sh puts them in build-win/guest-files). Wine comes from a Debian 13 tree made once
# and cached (wine-tree.sh), and so does its prefix, made on this machine (wine-prefix.sh). Passes only
# when the guest booted, every check below was reached and passed, and the guest got to the end;
# anything else prints the guest's console and fails.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
source "$HERE/stage-lib.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
FILES="$(cd "${2:-$ROOT/build-win/guest-files}" && pwd)"
[ -x "$BUILD/tests/kernel/virtual_frame" ] || { echo "wine tests: $BUILD/tests/kernel/virtual_frame is not built" >&2; exit 1; }
for file in velmira-touch.exe kernel_probe.exe settings.ini platforms/qoffscreen.dll; do
    [ -f "$FILES/$file" ] || { echo "wine tests: $FILES/$file is missing (run scripts/windows.sh)" >&2; exit 1; }
done
TREE="$("$HERE/wine-tree.sh")"
PREFIX="$("$HERE/wine-prefix.sh" "$TREE")"

EXPECTED=(
    "velmira-touch.exe list: the three collections, the vendor one selected"
    "velmira-touch.exe list: the digitizer and the mouse are the system's"
    "velmira-touch.exe clear: the reports at the gadget"
    "velmira-touch.exe mode single: the reports at the gadget"
    "velmira-touch.exe mode multi: the reports at the gadget"
    "velmira-touch.exe write 1 0 0 0 1 0: the reports at the gadget"
    "window program: what it shows"
    "window program: Remove Calibration, StartCalibration and WriteCalibration at the gadget"
    "another vendor's frame receives nothing"
    "usage 0 fields: velmira-touch.exe list selects the vendor collection"
    "usage 0 fields: velmira-touch.exe clear, the report at the gadget"
    "usage 0 fields: the log line says how the collection was taken"
    "usage 0 fields: velmira-touch.exe write, the reports at the gadget"
    "gadget nobody reads: its queue full, a write times out"
    "frame that takes no report: the program reports the failed write"
)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Wine oopses under QEMU's "max" CPU model in TCG; Haswell without TSX runs it. Wine and Qt want more
# memory than the kernel stage's guest has.
VELMIRA_GUEST_MEMORY="${VELMIRA_GUEST_MEMORY:-2048}" boot_stage "$log" -t "${VELMIRA_GUEST_TIMEOUT:-900}" \
    -c Haswell-noTSX -r "$ROOT" -r "$BUILD" -r "$FILES" "$HERE/guest-wine-checks.sh" "$ROOT" "$BUILD" "$FILES" "$TREE" "$PREFIX"
judge_stage wine "$log" "$STAGE_CODE" "$STAGE_ELAPSED" "${EXPECTED[@]}" || exit 1
echo "wine tests: ${#EXPECTED[@]} checks passed in one boot ($(grep -m1 '^wine: ' "$log" | cut -d' ' -f2-), $STAGE_ELAPSED s)"
grep -e '^the write to the frame nobody reads' -e '^Wine prefix: ' "$log" || true
