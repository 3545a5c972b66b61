#!/usr/bin/env bash
# guest-wine-checks.sh ROOT BUILD FILES TREE PREFIX: runs as root inside the guest (boot-guest.sh). Makes
# USB gadget frames on dummy_hcd with the guest's own kernel (usbhid and hidraw underneath), and runs the
# Windows build (FILES, from scripts/windows.sh) under the Wine of TREE (a Debian system entered with
# chroot) against them, in a copy of the Wine prefix PREFIX (wine-prefix.sh made it on the host), every
# report checked at the gadget (/dev/hidgN). Prints one line per check, "check ok|NAME" or
# "check FAIL|NAME" with what was seen, and "checks-done" at the end.
set -uo pipefail

ROOT="$1"
BIN="$2/tests/kernel"
FILES="$3"
TREE="$4"
PREFIX="$5"
W=/tmp/velmira-wine-checks
mkdir -p "$W"

source "$(dirname "${BASH_SOURCE[0]}")/guest-lib.sh"
# The seconds since the guest's start, for the timeline.
at() { echo "at $(uptime_s) s: $*" >&2; }

CLEAR=$(report 5588ff)
SINGLE=$(report 552211)
MULTI=$(report 552222)
START=$(report 5555ff)
IDENTITY=$(report 5566001000000000000000100000ff)

# The frame's collections with the vendor collection first: Wine leaves out a hidraw device whose first
# collection is a digitizer.
DESCRIPTOR="vendor-first"

# The prefix is unpacked into the tree's tmpfs while the gadgets come up: its 80 MB (system32's copies
# of Wine's DLLs are links into the tree) take the emulated CPUs about 3 s, in records of the size
# wine-prefix.sh packed them with.
mount -t tmpfs -o mode=1777 tmpfs "$TREE/tmp"
tar -C "$TREE/tmp" -b 1024 -xf "$PREFIX" > "$W/prefix.log" 2>&1 &
UNPACK=$!

# --- The guest's USB and HID stack, udev (Wine finds hidraw nodes through it) -----------------------
usb_gadget_stack
/lib/systemd/systemd-udevd --daemon
udevadm settle

frame_and_other_gadget "$DESCRIPTOR"
at "gadgets up"

# --- Wine in its own Debian, the Windows build on a tmpfs --------------------------------------------
# The tree is the host's, read-only: the guest's kernel file systems, udev's database and fresh tmpfs
# for /tmp (the prefix, the programs) are mounted into it. Wine maps DLLs; from a 9p share without a
# page cache Qt6Core.dll would get zero pages, so the programs run from the tmpfs.
mount -t proc proc "$TREE/proc"
mount --rbind /sys "$TREE/sys"
mount --rbind /dev "$TREE/dev"
mount -t tmpfs -o mode=0755 tmpfs "$TREE/run"
mkdir -p "$TREE/run/udev"
mount --bind /run/udev "$TREE/run/udev"
mkdir -p "$TREE/tmp/win" "$TREE/tmp/home"
mkdir -m 0700 "$TREE/tmp/run"
cp -r "$FILES"/. "$TREE/tmp/win/"
# The environment wine-prefix.sh made the prefix in.
in_tree() {
    chroot "$TREE" env -i PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run LANG=C.UTF-8 \
        WINEPREFIX=/tmp/prefix WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}" "$@"
}
echo "wine: $(in_tree wine --version)"
# Without a prefix no check below can pass: the stage ends here, with what was printed.
if ! wait "$UNPACK"; then
    fail "Wine prefix made" "unpacking $PREFIX failed:" "$(tail -n 20 "$W/prefix.log")"
    exit 1
fi
at "Wine prefix unpacked"
# One server for all runs below, so each program starts against a running one instead of starting the
# session again. It is started before any other Wine process: were a server running already, this one
# would leave, and that one end 3 s after its last program. The first program waits for Wine's start
# of the session ("wineboot --init": services, devices), which happens here. That start would also
# update a prefix whose .update-timestamp did not match the tree's wine.inf: the minutes the copy saves.
stamp_before=$(stat -c %Y "$TREE/tmp/prefix/.update-timestamp" 2>&1)
in_tree wineserver -p
if ! in_tree wine cmd /c exit 0 > "$W/wineboot.log" 2>&1; then
    fail "Wine prefix made" "the first program in the unpacked prefix failed:" "$(tail -n 20 "$W/wineboot.log")"
    exit 1
fi
if [ "$(stat -c %Y "$TREE/tmp/prefix/.update-timestamp" 2>&1)" != "$stamp_before" ]; then
    echo "Wine prefix: Wine in the guest updated the prefix made on the host (wine.inf $(stat -c %Y \
        "$TREE/usr/share/wine/wine.inf"), the prefix's stamp $(cat "$TREE/tmp/prefix/.update-timestamp" 2>&1))"
fi
at "Wine prefix ready"

# win NAME PROGRAM [ARGS...]: a program of the build under Wine, from its folder; stdout on stdout,
# stderr in $W/NAME.err, the exit status in $W/NAME.code.
win() {
    local name="$1"
    shift
    chroot "$TREE" env -i PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run LANG=C.UTF-8 \
        WINEPREFIX=/tmp/prefix WINEARCH=win64 WINEDEBUG=-all "${WIN_ENV[@]}" sh -c 'cd /tmp/win && exec timeout 180 wine "$@"' win "$@" 2> "$W/$name.err" |
        tr -d '\r'
    echo "${PIPESTATUS[0]}" > "$W/$name.code"
    at "$name done"
}
WIN_ENV=()

# --- velmira-touch.exe ------------------------------------------------------------------------------
# Besides the hidraw node's collections (&col01...), Wine makes devices of its own from the kernel's
# input devices of the frame; those are the system's as well.
# Wine's bus driver adds a device's collections one by one while the prefix is young: the first list
# may come before the last of them, so a list short of the three is taken again (a minute at most).
for attempt in 1 2 3 4; do
    listed=$(win list ./velmira-touch.exe list)
    collections=$(grep -i 'vid_3c5a&pid_7d12&mi_00&col0' <<< "$listed")
    lines=$(grep -c . <<< "$collections")
    [ "$lines" -ge 3 ] && break
    at "Wine listed $lines of the frame's collections; listing again"
    sleep 5
done
vendor=$(grep 'usage ff00/0000' <<< "$listed")
case "$lines|$vendor" in
3\|*'&col01#'*'lengths in 64 out 64 feature 0, reports [input 6: 63, output 6: 63], "Velmira" "IR Touch Frame", serial "FRAME1", USB path "hid#vid_3c5a&pid_7d12&mi_00#'*'", the controller (used), writable')
    ok "velmira-touch.exe list: the three collections, the vendor one selected" ;;
*) fail "velmira-touch.exe list: the three collections, the vendor one selected" "$listed" "$(tail -n 5 "$W/list.err")" ;;
esac
others=$(grep -v 'usage ff00/0000' <<< "$collections")
if [ "$(grep -c "the system's$" <<< "$others")" = 2 ] && grep -q 'usage 000d/0004' <<< "$others" &&
    grep -q 'usage 0001/0002' <<< "$others"; then
    ok "velmira-touch.exe list: the digitizer and the mouse are the system's"
else
    fail "velmira-touch.exe list: the digitizer and the mouse are the system's" "$others"
fi

# command NAME EXPECTED-OUT EXPECTED-REPORTS ARGS...: one command, what it printed and what arrived.
command_case() {
    local name="$1" out="$2" reports="$3"
    shift 3
    local before seen
    before=$(outputs "$W/frame.log" | wc -l)
    seen=$(win "$name" ./velmira-touch.exe "$@")
    expect "velmira-touch.exe $*: the reports at the gadget" "$out|0|$reports" \
        "$seen|$(cat "$W/$name.code")|$(outputs_after "$W/frame.log" "$before")"
    [ "$(cat "$W/$name.code")" = 0 ] || sed 's/^/    stderr: /' "$W/$name.err" | tail -n 5
}
command_case clear "Calibration has been cleared successfully!" "$CLEAR" clear
command_case single "Changed to single touch." "$SINGLE" mode single
command_case multi "Changed to multi touch." "$MULTI" mode multi
command_case write "Calibration has been updated." "$START
$IDENTITY" write 1 0 0 0 1 0

# --- The window program, played by the probe -----------------------------------------------------------
# Wine hands WINEQT_* variables on to Windows programs as QT_*.
before=$(outputs "$W/frame.log" | wc -l)
# The path has no drive letter: Qt takes a colon for the end of the platform's name or argument, and
# Wine's current drive, Z:, is the root of the tree.
WIN_ENV=(PROBE_ACTIONS="clear cali5" QT_QPA_PLATFORM="offscreen:configfile=/tmp/win/screens-1920x1080.json"
    WINEQT_QPA_PLATFORM="offscreen:configfile=/tmp/win/screens-1920x1080.json")
played=$(win probe ./kernel_probe.exe)
WIN_ENV=()
expect "window program: what it shows" 'box|Confirm dialog|Confirm to <b>remove</b> calibration?
box|OK|Calibration has been cleared successfully!
done|clear
dialog|1920x1080
box|OK|Calibration has been updated.
done|cali5
exit|0' "$played"
[ "$(cat "$W/probe.code")" = 0 ] || sed 's/^/    stderr: /' "$W/probe.err" | tail -n 20
expect "window program: Remove Calibration, StartCalibration and WriteCalibration at the gadget" "$CLEAR
$START
$IDENTITY" "$(outputs_after "$W/frame.log" "$before")"
expect "another vendor's frame receives nothing" "open|" "$(head -n 1 "$W/other.log")|$(outputs "$W/other.log")"

# --- A frame whose vendor fields carry usage 0 -----------------------------------------------------------
# Wine's parser lists no output fields for it, so no report 6 can be asked for: the collection's usage
# and output length decide. The frame leaves; this one takes its place (its gadget is /dev/hidg2).
echo "" > /sys/kernel/config/usb_gadget/frame/UDC
kill "$FRAME_READER" 2>/dev/null
udevadm settle
gadget usage0 0x3c5a 0x7d12 USAGE01 dummy_udc.0 usage-0-fields
USAGE0=$(node_of USAGE01) || fail "gadget with usage 0 fields enumerated"
udevadm settle
"$BIN/virtual_frame" hidg /dev/hidg2 "$W/usage0.log" &
USAGE0_READER=$!
listed=$(win list0 ./velmira-touch.exe list)
case "$(grep -i 'vid_3c5a&pid_7d12' <<< "$listed")" in
*'usage ff00/0000, lengths in 64 out 64 feature 0, reports ['*'output: no fields listed], "Velmira" "IR Touch Frame", serial "USAGE01", USB path "hid#vid_3c5a&pid_7d12&mi_00#'*'", the controller (used), writable')
    ok "usage 0 fields: velmira-touch.exe list selects the vendor collection" ;;
*) fail "usage 0 fields: velmira-touch.exe list selects the vendor collection" "$listed" "$(tail -n 5 "$W/list0.err")" ;;
esac
before=$(outputs "$W/usage0.log" | wc -l)
seen=$(win clear0 ./velmira-touch.exe clear)
expect "usage 0 fields: velmira-touch.exe clear, the report at the gadget" \
    "Calibration has been cleared successfully!|0|$CLEAR" \
    "$seen|$(cat "$W/clear0.code")|$(outputs_after "$W/usage0.log" "$before")"
if grep -q 'lists no output fields .* taken as the controller by its usage ff00/0000 and output report length 64' \
    "$W/clear0.err"; then
    ok "usage 0 fields: the log line says how the collection was taken"
else
    fail "usage 0 fields: the log line says how the collection was taken" "$(tail -n 5 "$W/clear0.err")"
fi
before=$(outputs "$W/usage0.log" | wc -l)
seen=$(win write0 ./velmira-touch.exe write 1 0 0 0 1 0)
expect "usage 0 fields: velmira-touch.exe write, the reports at the gadget" "Calibration has been updated.|0|$START
$IDENTITY" "$seen|$(cat "$W/write0.code")|$(outputs_after "$W/usage0.log" "$before")"
echo "" > /sys/kernel/config/usb_gadget/usage0/UDC
kill "$USAGE0_READER" 2>/dev/null
udevadm settle

# --- A frame that takes no report ----------------------------------------------------------------------
# A frame whose gadget nobody reads takes the place of the one before. The gadget holds a few reports
# unread; once they are taken, usbhid gives every write up after its own 5 s.
gadget deaf 0x3c5a 0x7d12 DEAF1 dummy_udc.0 "$DESCRIPTOR"
DEAF=$(node_of DEAF1) || fail "gadget nobody reads enumerated"
udevadm settle
filled=0
for i in $(seq 1 16); do
    if ! printf '\006%063d' 0 | timeout 10 dd of="/dev/$DEAF" bs=64 count=1 iflag=fullblock status=none 2>/dev/null; then
        filled=yes
        break
    fi
done
[ "$filled" = yes ] && ok "gadget nobody reads: its queue full, a write times out" ||
    fail "gadget nobody reads: its queue full, a write times out" "16 writes went through"
start=$(cut -d. -f1 /proc/uptime)
out=$(win deaf ./velmira-touch.exe clear)
took=$(($(cut -d. -f1 /proc/uptime) - start))
if [ "$(cat "$W/deaf.code")" = 1 ] && [ -z "$out" ] &&
    grep -q 'writing report 6 to .* failed' "$W/deaf.err" &&
    grep -qx 'No device found, please check connection!' <(tr -d '\r' < "$W/deaf.err"); then
    ok "frame that takes no report: the program reports the failed write"
else
    fail "frame that takes no report: the program reports the failed write" "exit $(cat "$W/deaf.code"), out: $out" \
        "$(tail -n 5 "$W/deaf.err")"
fi
echo "the write to the frame nobody reads: the run took $took s"

in_tree wineserver -k
echo "checks-done"
