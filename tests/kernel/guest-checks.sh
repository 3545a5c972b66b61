#!/usr/bin/env bash
# guest-checks.sh ROOT BUILD: runs as root inside the guest (boot-guest.sh). Makes virtual frames with the
# guest's own kernel (a configfs USB gadget on dummy_hcd, uhid devices), runs udev with the shipped rule,
# and plays the program (BUILD/tests/kernel/kernel_probe) against each frame; velmira-touch too; and
# runs the hidraw watch's own suite against uhid frames (BUILD/tests/kernel/tst_hidraw_uhid). Prints
# one line per check, "check ok|NAME" or "check FAIL|NAME" with what was seen, and "checks-done" at the end.
set -uo pipefail

ROOT="$1"
BIN="$2/tests/kernel"
W=/tmp/velmira-checks
mkdir -p "$W"
export QT_QPA_PLATFORM="offscreen:configfile=$ROOT/tests/support/screens-1920x1080.json"

source "$(dirname "${BASH_SOURCE[0]}")/guest-lib.sh"

CLEAR=$(report 5588ff)
SINGLE=$(report 552211)
MULTI=$(report 552222)
START=$(report 5555ff)
# Taps on the five drawn targets fit the identity: a = e = 4096, all else 0.
IDENTITY=$(report 5566001000000000000000100000ff)
ALL_COMMANDS="$CLEAR
$SINGLE
$MULTI
$START
$IDENTITY"

# What the program shows for "Remove Calibration", two touch-mode switches and a 5-point calibration.
REACHED='box|Confirm dialog|Confirm to <b>remove</b> calibration?
box|OK|Calibration has been cleared successfully!
done|clear
box|OK|Changed to single touch.
caption|Change to multi touch
done|change
box|OK|Changed to multi touch.
caption|Change to single touch
done|change
dialog|1920x1080
box|OK|Calibration has been updated.
done|cali5
exit|0'
# The same with two frames: the boxes count them, and a calibration whose touches no frame reported
# is cancelled on both.
BOTH_REACHED='box|Confirm dialog|Confirm to <b>remove</b> calibration?
box|OK|Calibration has been cleared successfully! It reached 2 of the 2 frames.
done|clear
box|OK|Changed to single touch. It reached 2 of the 2 frames.
caption|Change to multi touch
done|change
box|OK|Changed to multi touch. It reached 2 of the 2 frames.
caption|Change to single touch
done|change
dialog|1920x1080
box|Error|Calibration has not been updated!
done|cali5
exit|0'
BOTH_COMMANDS="$CLEAR
$SINGLE
$MULTI
$START
$(report 5577ff)"
NOT_FOUND='box|Confirm dialog|Confirm to <b>remove</b> calibration?
box|Error|No device found, please check connection!
done|clear
box|Error|No device found, please check connection!
caption|Change to Single Touch
done|change
box|Error|No device found, please check connection!
caption|Change to Single Touch
done|change
box|Error|No device found, please check connection!
done|cali5
exit|0'

# probe NAME USER [VAR=VALUE...] -- ACTION...: the program as USER; its transcript is on stdout.
probe() {
    local name="$1" user="$2"
    shift 2
    local env=()
    while [ "$1" != "--" ]; do env+=("$1"); shift; done
    shift
    local home="$W/home-$user"
    mkdir -p "$home/run" "$home/xdg" "$home/config"
    chmod 0700 "$home/run"
    chown -R "$user" "$home"
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
        env HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_DIRS="$home/xdg" XDG_CONFIG_HOME="$home/config" \
        "${env[@]}" PROBE_ACTIONS="$*" timeout 120 "$BIN/kernel_probe" 2> "$W/$name.err"
    local code=$?
    [ $code -eq 0 ] || { echo "probe-exit|$code"; sed 's/^/stderr|/' "$W/$name.err" | tail -n 20; }
}

# uhid NAME DESCRIPTOR BUS UNIQ [DESTROY_AFTER]: a uhid frame 3c5a:7d12 in the background, logging to $W/NAME.log.
declare -A UHID_PID
uhid() {
    "$BIN/virtual_frame" uhid "$2" "$3" 3c5a 7d12 "$4" "$W/$1.log" ${5:+"$5"} &
    UHID_PID[$1]=$!
}
unplug() {
    kill "${UHID_PID[$1]}"
    wait "${UHID_PID[$1]}" 2>/dev/null
    udevadm settle
}

# --- The guest's USB and HID stack, and udev with the shipped rule -----------------------------------
usb_gadget_stack uhid
mkdir -p /run/udev/rules.d
cp "$ROOT/packaging/udev/70-velmira-touch.rules" /run/udev/rules.d/
/lib/systemd/systemd-udevd --daemon
udevadm settle

frame_and_other_gadget frame

# --- What the hidraw backend takes from sysfs, as this kernel lays it out ----------------------------
dev="/sys/class/hidraw/$FRAME/device"
expect "gadget frame: HID_ID in device/uevent" "HID_ID=0003:00003C5A:00007D12" "$(grep '^HID_ID=' "$dev/uevent")"
case "$(readlink -f "$dev")" in
/sys/devices/platform/dummy_hcd.0/usb*/*) ok "gadget frame: a USB device of dummy_hcd" ;;
*) fail "gadget frame: a USB device of dummy_hcd" "$(readlink -f "$dev")" ;;
esac
expect "gadget frame: device/report_descriptor is the gadget's" \
    "$("$BIN/virtual_frame" descriptor frame | od -An -tx1 -v)" "$(od -An -tx1 -v "$dev/report_descriptor")"
expect "gadget frame: maker and product two levels above the HID device" "Velmira|IR Touch Frame" \
    "$(cat "$dev/../../manufacturer")|$(cat "$dev/../../product")"

# --- udev: the shipped rule tags the frame's node, and only the frame's ------------------------------
# The node's udev tags; fails for a node udev has not processed (where no tag would prove nothing).
tags() {
    local properties
    properties=$(udevadm info --query=property --name="/dev/$1") && grep -q '^USEC_INITIALIZED=' <<< "$properties" &&
        { sed -n 's/^TAGS=//p' <<< "$properties"; echo; }
}
if frame_tags=$(tags "$FRAME") && [[ $frame_tags == *:uaccess:* ]]; then
    ok "udev: the frame's node has the uaccess tag"
else
    fail "udev: the frame's node has the uaccess tag" "TAGS=$frame_tags"
fi
if other_tags=$(tags "$OTHER") && [[ $other_tags != *:uaccess:* ]]; then
    ok "udev: another vendor's node has no uaccess tag"
else
    fail "udev: another vendor's node has no uaccess tag" "processed: $([ -n "$OTHER" ] && tags "$OTHER" > /dev/null && echo yes || echo no), TAGS=$other_tags"
fi
# The tag is what makes the seat's uaccess step grant the active user access (logind does the granting).
uaccess_step=$(udevadm test "/sys/class/hidraw/$FRAME" 2>&1 | grep "RUN 'uaccess'")
[ -n "$uaccess_step" ] && ok "udev: the frame's node runs the seat's uaccess step" ||
    fail "udev: the frame's node runs the seat's uaccess step"

# --- The program against the USB frame ---------------------------------------------------------------
expect "USB frame: what the program shows" "$REACHED" "$(probe usb root -- clear change change cali5)"
expect "USB frame: the reports at the gadget" "$ALL_COMMANDS" "$(outputs "$W/frame.log")"
# Its reader must have opened the gadget, or an empty log would prove nothing.
expect "another vendor's device receives nothing" "open|" "$(head -n 1 "$W/other.log")|$(outputs "$W/other.log")"

# The shell tool on the same frame: what it lists of the vendor collection, and its clear.
listed=$("$2/bin/velmira-touch" list 2>&1)
case "$listed" in
*"/dev/$FRAME#2: usb 3c5a:7d12, usage ff00/0000, lengths in 64 out 64"*'"Velmira" "IR Touch Frame", serial "FRAME1", USB path "1-1", the controller (used)'*)
    ok "velmira-touch list: the frame's vendor collection, its USB strings, serial, port and lengths" ;;
*) fail "velmira-touch list: the frame's vendor collection, its USB strings, serial, port and lengths" "$listed" ;;
esac
before=$(outputs "$W/frame.log" | wc -l)
cleared=$("$2/bin/velmira-touch" clear 2>&1)
expect "velmira-touch clear: the report at the gadget" "Calibration has been cleared successfully!|$CLEAR" \
    "$cleared|$(outputs_after "$W/frame.log" "$before")"

# --- An ordinary user: the node's ACL decides --------------------------------------------------------
before=$(outputs "$W/frame.log" | wc -l)
expect "user without access: no device" 'box|Confirm dialog|Confirm to <b>remove</b> calibration?
box|Error|No device found, please check connection!
done|clear
exit|0' "$(probe user-denied nobody -- clear)"
# What logind does for the active user on a node tagged uaccess.
setfacl -m u:nobody:rw "/dev/$FRAME"
expect "user with the node's ACL: the frame is reached" 'box|Confirm dialog|Confirm to <b>remove</b> calibration?
box|OK|Calibration has been cleared successfully!
done|clear
exit|0' "$(probe user-granted nobody -- clear)"
expect "user: only the granted run reached the gadget" "$CLEAR" "$(outputs_after "$W/frame.log" "$before")"

# --- A second frame: both are frames of their own --------------------------------------------------
# Each command reaches both; the calibration's touches here come from no frame (the probe makes them),
# so nobody can tell which frame to write and the run is cancelled on both.
uhid second frame 3 SECOND
SECOND=$(node_of SECOND) || fail "second frame created"
udevadm settle
before=$(outputs "$W/frame.log" | wc -l)
expect "second frame: what the program shows" "$BOTH_REACHED" "$(probe second root -- clear change change cali5)"
echo "second frame: $SECOND, the USB frame: $FRAME"
expect "second frame: every command reaches it, the run is cancelled" "$BOTH_COMMANDS" "$(outputs "$W/second.log")"
expect "second frame: the first frame gets the same" "$BOTH_COMMANDS" "$(outputs_after "$W/frame.log" "$before")"
# The user may write to the USB frame (its ACL from above) but not to the second: the frame that opened
# is the only one, and gets the command alone.
before=$(outputs "$W/frame.log" | wc -l)
expect "second frame the user cannot open: the frame that opened is used" "$CLEAR|$BOTH_COMMANDS" \
    "$(probe second-denied nobody -- clear > /dev/null; outputs_after "$W/frame.log" "$before")|$(outputs "$W/second.log")"
unplug second

# The USB frame leaves; the frames below are alone.
echo "" > /sys/kernel/config/usb_gadget/frame/UDC
udevadm settle
[ ! -e "/dev/$FRAME" ] && ok "USB frame unplugged" || fail "USB frame unplugged"

# --- A frame on Bluetooth: the bus does not matter ---------------------------------------------------
uhid bluetooth frame 5 BLUETOOTH
BT=$(node_of BLUETOOTH) || fail "Bluetooth frame created"
expect "Bluetooth frame: HID_ID names bus 0005" "HID_ID=0005:00003C5A:00007D12" \
    "$(grep '^HID_ID=' "/sys/class/hidraw/$BT/device/uevent")"
expect "Bluetooth frame: what the program shows" "$REACHED" "$(probe bluetooth root -- clear change change cali5)"
expect "Bluetooth frame: the reports" "$ALL_COMMANDS" "$(outputs "$W/bluetooth.log")"
unplug bluetooth

# --- A frame without the vendor collection -----------------------------------------------------------
uhid novendor no-vendor 3 NOVENDOR
node_of NOVENDOR > /dev/null || fail "frame without the vendor collection created"
expect "no vendor collection: no device" "$NOT_FOUND" "$(probe novendor root -- clear change change cali5)"
expect "no vendor collection: nothing sent" "" "$(outputs "$W/novendor.log")"
unplug novendor

# --- A vendor collection without output report 6 ------------------------------------------------------
uhid report5 report-5 3 REPORT5
node_of REPORT5 > /dev/null || fail "frame with output report 5 created"
expect "output report 5 only: no device" "$NOT_FOUND" "$(probe report5 root -- clear change change cali5)"
expect "output report 5 only: nothing sent" "" "$(outputs "$W/report5.log")"
unplug report5

# --- A descriptor the kernel takes and ours refuses ----------------------------------------------------
uhid refused refused 3 REFUSED
if REFUSED_NODE=$(node_of REFUSED); then
    expect "refused descriptor: the kernel bound it" "DRIVER=hid-generic" \
        "$(grep '^DRIVER=' "/sys/class/hidraw/$REFUSED_NODE/device/uevent")"
else
    fail "refused descriptor: the kernel bound it" "no hidraw node"
fi
expect "refused descriptor: no device" "$NOT_FOUND" "$(probe refused root -- clear change change cali5)"
expect "refused descriptor: nothing sent" "" "$(outputs "$W/refused.log")"
unplug refused

# --- A frame pulled while the targets are up -----------------------------------------------------------
uhid pulled frame 3 PULLED 1
PULLED=$(node_of PULLED) || fail "frame to pull created"
expect "pulled mid-calibration: the program warns and ends normally" "dialog|1920x1080
unplugged|yes
box|Error|Calibration has not been updated!
done|cali5
exit|0" "$(probe pulled root "PROBE_UNPLUGGED=/dev/$PULLED" -- cali5)"
expect "pulled mid-calibration: only StartCalibration arrived" "$START" "$(outputs "$W/pulled.log")"

# --- Where a frame's own reports put its touches ------------------------------------------------------
# uhid frames of both descriptors (hid-generic, hid-multitouch) and one without report IDs, watched
# alone and side by side through their hidraw nodes, as the program watches them.
modprobe hid-multitouch
positions=$("$BIN/tst_hidraw_uhid" 2>&1)
case "$positions" in
*"Totals: "*" passed, 0 failed, 0 skipped"*) ok "uhid frames: the watch tells where the frame's own reports put the touch" ;;
*) fail "uhid frames: the watch tells where the frame's own reports put the touch" "$positions" ;;
esac

# --- KDE Plasma: the frame mapped onto an output through the real KWin ---------------------------------
source "$(dirname "${BASH_SOURCE[0]}")/guest-kde-checks.sh"

kill "$FRAME_READER" 2>/dev/null
echo "checks-done"
