#!/usr/bin/env bash
# touch-checks.sh ROOT BUILD [PATTERN [RULES]]: runs as root inside the guest (boot-guest.sh). Plays the
# real program from the plain build, with its default settings.ini, through the whole input stack a
# touch frame meets:
# uhid frames bound by the kernel's hid-generic or hid-multitouch, udev, an X server on the dummy video
# driver with the libinput or evdev input driver, and Qt's xcb platform. The frames tap like fingers on
# what the program shows (a probe plugin inside the program says where its buttons are) and answer the
# program's commands; each case checks the reports its frame received. Prints one line per check,
# "check ok|NAME" or "check FAIL|NAME" with what was seen, and "checks-done" at the end. For looking
# into a case: with PATTERN, only the cases of the table whose names match it are played; with RULES
# (Qt logging rules), the program logs by them and its probe prints the touch events it sees, and a
# failed case shows both.
set -uo pipefail

ROOT="$1"
BUILD="$2"
ONLY="${3:-}"
DEBUG_RULES="${4:-}"
BIN="$BUILD/tests/kernel"
W=/tmp/velmira-touch
mkdir -p "$W"

source "$(dirname "${BASH_SOURCE[0]}")/guest-lib.sh"

START=$(report 5555ff)
CANCEL=$(report 5577ff)

# nap SECONDS: a sleep that starts no process (a read with a timeout on a FIFO that nobody writes). Under
# QEMU's emulation each process started costs tens of milliseconds of the guest's CPUs, which the
# program under test needs.
mkfifo "$W/never"
exec 7<> "$W/never"
nap() { read -r -t "$1" -u 7 _; return 0; }

# wait_for FILE FROM PATTERN [SECONDS]: the first line after line FROM of FILE that matches PATTERN
# (extended regular expression), waited for; fails after SECONDS (default 30). Reads on from where it
# left off, every 20 ms, with the shell's own read and regular expressions; a line still being
# written waits for its end.
wait_for() {
    local file="$1" skip="$2" pattern="$3" deadline=$(( SECONDS + ${4:-30} )) fd="" line part=""
    while :; do
        [ -z "$fd" ] && [ -r "$file" ] && exec {fd}< "$file"
        if [ -n "$fd" ]; then
            while IFS= read -r -u "$fd" line; do
                line="$part$line"
                part=""
                if [ "$skip" -gt 0 ]; then skip=$(( skip - 1 )); continue; fi
                [[ $line =~ $pattern ]] && { echo "$line"; exec {fd}<&-; return 0; }
            done
            part+="$line"
        fi
        [ "$SECONDS" -lt "$deadline" ] || break
        nap 0.02
    done
    [ -n "$fd" ] && exec {fd}<&-
    return 1
}
lines() { wc -l < "$1"; }

# --- The kernel's HID drivers and udev, for the input and hidraw devices only -------------------------
modprobe -a uhid hid-generic hid-multitouch evdev
/lib/systemd/systemd-udevd --daemon
udevadm trigger --subsystem-match=input --subsystem-match=hidraw --action=add
udevadm settle
echo "touch checks: udev ready after $(uptime_s) s"

# A keyboard, for Escape.
mkfifo "$W/keyboard.in"
"$BIN/touch_frame" keyboard keys "$W/keyboard.log" < "$W/keyboard.in" &
exec 5> "$W/keyboard.in"

# --- The X server ---------------------------------------------------------------------------------------
XPID=""
# start_x WIDTH HEIGHT [VIRTUAL_WIDTH]: Xorg on the dummy driver with one screen of that size, in a
# root window VIRTUAL_WIDTH wide (for xrandr to lay out more outputs); frames whose name holds "evdev"
# get the evdev driver, every other input device libinput.
start_x() {
    local width=$1 height=$2 virtual=${3:-$1}
    mkdir -p "$W/xorg.conf.d"
    cat > "$W/xorg.conf" <<EOF
Section "ServerFlags"
    Option "AutoAddDevices" "true"
    Option "DontVTSwitch" "true"
    Option "BlankTime" "0"
    Option "StandbyTime" "0"
    Option "SuspendTime" "0"
    Option "OffTime" "0"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam $(( virtual > width ? 131072 : 65536 ))
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "screen" 148.50 $width $((width + 88)) $((width + 132)) $((width + 280)) $height $((height + 4)) $((height + 9)) $((height + 45))
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "screen"
        Virtual $virtual $height
    EndSubSection
EndSection
Section "InputClass"
    Identifier "frames on evdev"
    MatchProduct "evdev"
    Driver "evdev"
EndSection
EOF
    : > "$W/xorg.log"
    Xorg :0 -config "$W/xorg.conf" -configdir "$W/xorg.conf.d" -logfile "$W/xorg.log" -nolisten tcp -noreset \
        -novtswitch vt7 > "$W/xorg.out" 2>&1 &
    XPID=$!
    local i
    for i in $(seq 300); do
        [ -e /tmp/.X11-unix/X0 ] && return 0
        nap 0.1
    done
    return 1
}
stop_x() {
    kill "$XPID" 2>/dev/null
    wait "$XPID" 2>/dev/null
    rm -f /tmp/.X11-unix/X0 /tmp/.X0-lock
}

# --- The program -----------------------------------------------------------------------------------------
PROGRAM_PID=""
OUT=""
CALIBRATE_AT=""
# launch_in HOME OUT ERR PROGRAM ARGS...: a program of the user whose home is HOME, on the X server, with
# the probe inside it, in the background (PROGRAM_PID); OUT emptied first.
launch_in() {
    local home=$1 out=$2 err=$3
    shift 3
    : > "$out"
    mkdir -p "$home/run"
    chmod 0700 "$home/run"
    env HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_DIRS="$home/xdg" XDG_CONFIG_HOME="$home/config" \
        ${DEBUG_RULES:+QT_LOGGING_RULES="$DEBUG_RULES" VELMIRA_PROBE_TOUCHES=1} DISPLAY=:0 QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH="$BUILD/probe-plugins" QT_QPA_GENERIC_PLUGINS=velmiratouchprobe \
        "$@" > "$out" 2> "$err" &
    PROGRAM_PID=$!
}
# start_program NAME: the program as a user starts it, on the X server, with the probe inside it.
start_program() {
    OUT="$W/$1.out"
    launch_in "$W/home" "$OUT" "$W/$1.err" "$BUILD/bin/velmira-calibration"
    local line
    line=$(wait_for "$OUT" 0 '^button\|5-Point Calibration\|' 60) || return 1
    CALIBRATE_AT=$(echo "$line" | cut -d'|' -f3 | tr ',' ' ')
}
stop_program() {
    kill "$PROGRAM_PID" 2>/dev/null
    wait "$PROGRAM_PID" 2>/dev/null
}

# --- The frames ------------------------------------------------------------------------------------------
FRAME_LOG=""
FRAME_PID=""
# frame_up KIND NAME: a frame of that kind (single, multi) until frame_down, once the X server uses it.
frame_up() {
    FRAME_LOG="$W/$2.log"
    rm -f "$W/$2.in"
    mkfifo "$W/$2.in"
    "$BIN/touch_frame" "$1" "$2" "$SCREEN_W" "$SCREEN_H" "$FRAME_LOG" < "$W/$2.in" &
    FRAME_PID=$!
    exec 6> "$W/$2.in"
    # X takes a device up from udev's event, after the rules ran: nothing else of udev is waited for.
    wait_for "$W/xorg.log" 0 "Adding extended input device \"Velmira frame $2[^\"]*\" \(type: TOUCHSCREEN" 30 > /dev/null
}
frame_down() {
    echo quit >&6
    exec 6>&-
    wait "$FRAME_PID" 2>/dev/null
}
# play COMMAND: the frame plays it; returns when it is done.
play() {
    local from
    from=$(lines "$FRAME_LOG")
    echo "$*" >&6
    wait_for "$FRAME_LOG" "$from" "^(done|refused) " 30 | grep -q '^done '
}
key() {
    local from
    from=$(lines "$W/keyboard.log")
    echo "key $1" >&5
    wait_for "$W/keyboard.log" "$from" "^(done|refused) " 10 | grep -q '^done '
}

# The targets of the 5-point run as the dialog draws them: (0.15, 0.15), (0.85, 0.15), (0.85, 0.85),
# (0.15, 0.85), (0.15, 0.5) of the screen.
target() {
    local fx=(15 85 85 15 15) fy=(15 15 85 85 50)
    echo "$(( SCREEN_W * fx[$1 - 1] / 100 )) $(( SCREEN_H * fy[$1 - 1] / 100 ))"
}
PALM="950 799"

# run_case NAME KIND STEPS...: one 5-point calibration, the frame of that kind tapping "5-Point
# Calibration", then playing the steps, then confirming the message box. Steps:
#   N:STYLE   tap target N in that style          rest / lift   a palm lands / lifts (multi-touch)
#   second:N  a finger 40 px right of target N, then a second one on it while the first is down
#   off:N     tap 120 px below target N           escape        Escape from the keyboard
#   save      tap "Save"
# Prints the case's outcome as "box|TITLE|TEXT", then one line per report the frame received: START,
# CANCEL, "WRITE within 2 px" (the written map puts every skewed target within 2 px of where it is
# drawn) or the report itself.
run_case() {
    local name=$1 kind=$2
    shift 2
    local t0
    t0=$(uptime_s)
    frame_up "$kind" "$name" || { echo "frame not taken up by the X server"; return; }
    echo "  $name: frame up after $(awk -v a="$t0" -v b="$(uptime_s)" 'BEGIN { print b - a }') s" >&2
    local from step n x y line
    from=$(lines "$OUT")
    play tap $CALIBRATE_AT steady || echo "tap on 5-Point Calibration not played"
    if wait_for "$OUT" "$from" '^window\|Dialog\|' 30 > /dev/null; then
        echo "  $name: dialog up after $(awk -v a="$t0" -v b="$(uptime_s)" 'BEGIN { print b - a }') s" >&2
        for step in "$@"; do
            n=${step#*:}
            case "$step" in
            rest) play rest $PALM ;;
            lift) play lift ;;
            escape) key escape ;;
            save)
                line=$(wait_for "$OUT" "$from" '^button\|Save\|' 20) || { echo "Save never shown"; key escape; continue; }
                play tap $(echo "$line" | cut -d'|' -f3 | tr ',' ' ') steady ;;
            second:*) read -r x y <<< "$(target "$n")"; play second $((x + 40)) "$y" "$x" "$y" ;;
            off:*) read -r x y <<< "$(target "$n")"; play tap "$x" $((y + 120)) steady ;;
            *) play tap $(target "${step%%:*}") "$n" ;;
            esac || echo "step $step not played"
            nap 0.05
        done
        if line=$(wait_for "$OUT" "$from" '^box\|' 30); then
            echo "  $name: box up after $(awk -v a="$t0" -v b="$(uptime_s)" 'BEGIN { print b - a }') s" >&2
            echo "$line"
            line=$(wait_for "$OUT" "$from" '^button\|OK\|' 10) && play tap $(echo "$line" | cut -d'|' -f3 | tr ',' ' ') steady
            wait_for "$OUT" "$from" '^gone\|QMessageBox' 20 > /dev/null || { echo "message box not closed"; key return; }
        else
            echo "no message box"
        fi
    else
        echo "no dialog"
    fi
    frame_down
    echo "  $name: frame down after $(awk -v a="$t0" -v b="$(uptime_s)" 'BEGIN { print b - a }') s" >&2
    local hex
    while read -r hex; do
        case "$hex" in
        "$START") echo START ;;
        "$CANCEL") echo CANCEL ;;
        065566*)
            local worst
            worst=$("$BIN/touch_frame" check "$SCREEN_W" "$SCREEN_H" "$hex" 5 2)
            if awk -v w="$worst" 'BEGIN { exit !(w <= 2) }'; then echo "WRITE within 2 px"; else echo "WRITE $worst px off: $hex"; fi ;;
        *) echo "$hex" ;;
        esac
    done < <(outputs "$FRAME_LOG")
}

WRITTEN='box|OK|Calibration has been updated.
START
WRITE within 2 px'
NOT_UPDATED='box|Error|Calibration has not been updated!
START
CANCEL'
STEADY="1:steady 2:steady 3:steady 4:steady 5:steady save"

# check NAME EXPECTED KIND DRIVER STEPS...
check() {
    local name=$1 expected=$2 kind=$3 driver=$4
    shift 4
    local seen
    CASES=$((CASES + 1))
    seen=$(run_case "case$CASES-$driver" "$kind" "$@")
    if ! expect "$name" "$expected" "$seen"; then
        { [ -n "$DEBUG_RULES" ] && grep -E "touchpoint|TouchBegin|TouchUpdate|TouchEnd" "$W/program-$SCREEN_W.err" || tail -n 10 "$W/program-$SCREEN_W.err"; } | sed 's/^/    stderr: /'
        grep -v '^output ' "$W/case$CASES-$driver.log" | tail -n 20 | sed 's/^/    frame: /'
        [ -n "$DEBUG_RULES" ] && grep '^touch|' "$OUT" | sed 's/^/    probe: /'
    fi
}
CASES=0

# --- 1920 x 1080 -----------------------------------------------------------------------------------------
SCREEN_W=1920 SCREEN_H=1080
start_x $SCREEN_W $SCREEN_H || fail "X server started" "$(tail -n 20 "$W/xorg.log")"
echo "touch checks: X server up after $(uptime_s) s"
start_program "program-$SCREEN_W" || fail "program shown" "$(cat "$W/program-$SCREEN_W.err")"
echo "touch checks: main window up after $(uptime_s) s"

# The cases, in one table: name | expected outcome | frame | X input driver | steps.
while IFS='|' read -r name expected kind driver steps; do
    [ -z "$name" ] && continue
    [[ -n $ONLY && ! $name =~ $ONLY ]] && continue
    check "$name" "${!expected}" "$kind" "$driver" $steps
done <<EOF
single-touch, libinput, steady taps|WRITTEN|single|libinput|$STEADY
single-touch, evdev, steady taps|WRITTEN|single|evdev|$STEADY
multi-touch, libinput, steady taps|WRITTEN|multi|libinput|$STEADY
multi-touch, evdev, steady taps|WRITTEN|multi|evdev|$STEADY
single-touch, libinput, jittery taps|WRITTEN|single|libinput|1:jittery 2:jittery 3:jittery 4:jittery 5:jittery save
single-touch, evdev, quick taps|WRITTEN|single|evdev|1:quick 2:quick 3:quick 4:quick 5:quick save
multi-touch, libinput, long taps|WRITTEN|multi|libinput|1:long 2:long 3:steady 4:long 5:steady save
single-touch, libinput, a bounce on every target|WRITTEN|single|libinput|1:bounce 2:bounce 3:bounce 4:bounce 5:bounce save
multi-touch, evdev, a bounce on every target|WRITTEN|multi|evdev|1:bounce 2:bounce 3:bounce 4:bounce 5:bounce save
multi-touch, libinput, a second finger after the first|WRITTEN|multi|libinput|1:steady second:2 3:steady 4:steady 5:steady save
multi-touch, libinput, a palm resting before the tap|WRITTEN|multi|libinput|1:steady rest 2:steady lift 3:steady 4:steady 5:steady save
multi-touch, evdev, a palm resting before the tap|WRITTEN|multi|evdev|1:steady rest 2:steady 3:steady lift 4:steady 5:steady save
single-touch, libinput, lift reports that jump|WRITTEN|single|libinput|1:jump 2:jump 3:jump 4:jump 5:jump save
single-touch, evdev, lift reports that jump|WRITTEN|single|evdev|1:jump 2:jump 3:jump 4:jump 5:jump save
single-touch, libinput, lift reports at 0, 0|WRITTEN|single|libinput|1:zero 2:zero 3:zero 4:zero 5:zero save
single-touch, libinput, a target touched 120 px off|NOT_UPDATED|single|libinput|1:steady 2:steady off:3 4:steady 5:steady save
multi-touch, libinput, Escape after two targets|NOT_UPDATED|multi|libinput|1:steady 2:steady escape
EOF
# The two right-hand corners of the 5-point layout are foreseen from each other: either may be named.
[ -z "$ONLY" ] && refusal=$(grep 'Calibration refused' "$W/program-$SCREEN_W.err")
# 120 px on this screen: about 31 mm, as Qt sizes an output the dummy driver gives no size at Xorg's
# 96 dpi.
pattern='^velmira.calibration: Calibration refused: touch [23] of 5 lies ([0-9.]+) mm from where the others put it \(the limit is 14\.5 mm\)$'
if [ -n "$ONLY" ]; then :
elif [[ $refusal =~ $pattern ]] && awk -v d="${BASH_REMATCH[1]}" 'BEGIN { exit !(d > 27 && d < 35) }'; then
    ok "the refused run: its touch and distance on stderr"
else
    fail "the refused run: its touch and distance on stderr" "$refusal"
fi
stop_program
stop_x

# --- A second, smaller screen ------------------------------------------------------------------------------
SCREEN_W=1280 SCREEN_H=800
start_x $SCREEN_W $SCREEN_H || fail "X server started at 1280 x 800" "$(tail -n 20 "$W/xorg.log")"
start_program "program-$SCREEN_W" || fail "program shown at 1280 x 800" "$(cat "$W/program-$SCREEN_W.err")"
check "1280 x 800: single-touch, libinput, steady taps" "$WRITTEN" single libinput $STEADY
check "1280 x 800: multi-touch, evdev, jittery taps" "$WRITTEN" multi evdev 1:jittery 2:jittery 3:jittery 4:jittery 5:jittery save
stop_program
stop_x

# --- A desk of two screens and two identical frames ----------------------------------------------------
# Two 1920 x 1080 outputs side by side, DUMMY0 (primary) on the left; over each a multi-touch frame of the
# same name, its serial differing, mounted with a skew of its own and mapped to its output with xinput.
# Each frame applies the calibration it was written, so what X makes of its touches is the closed loop.
DESK_SKEW_LEFT="0.97,40,1.02,-30"
DESK_SKEW_RIGHT="1.02,-35,0.98,45"
declare -A DESK_FD DESK_PID DESK_LOG DESK_SKEW
# desk_frame_up SERIAL SKEW [NAME]: the multi-touch frame "Velmira frame NAME" (default "desk") with that
# serial, over a 1920 x 1080 screen, until desk_frames_down.
desk_frame_up() {
    local fd
    DESK_LOG[$1]="$W/desk-$1.log"
    DESK_SKEW[$1]=$2
    : > "${DESK_LOG[$1]}"
    rm -f "$W/desk-$1.in"
    mkfifo "$W/desk-$1.in"
    "$BIN/touch_frame" multi "${3:-desk}" 1920 1080 "${DESK_LOG[$1]}" "$1" "$2" < "$W/desk-$1.in" &
    DESK_PID[$1]=$!
    exec {fd}> "$W/desk-$1.in"
    DESK_FD[$1]=$fd
}
desk_frames_down() {
    local serial fd
    for serial in "${!DESK_FD[@]}"; do
        fd=${DESK_FD[$serial]}
        echo quit >&"$fd"
        exec {fd}>&-
        wait "${DESK_PID[$serial]}" 2>/dev/null
    done
    DESK_FD=()
}
# desk_map SERIAL OUTPUT: every XI device whose event node belongs to the frame with that serial follows
# that output; fails when none does.
desk_map() {
    local id node n=0
    for id in $(DISPLAY=:0 xinput list --id-only); do
        node=$(DISPLAY=:0 xinput list-props "$id" 2>/dev/null | sed -n 's/.*Device Node[^"]*"\(.*\)".*/\1/p')
        [ -n "$node" ] && [ "$(cat "/sys/class/input/${node##*/}/device/uniq" 2>/dev/null)" == "$1" ] || continue
        DISPLAY=:0 xinput map-to-output "$id" "$2" && n=$((n + 1))
    done
    [ "$n" -gt 0 ]
}
# desk_play SERIAL COMMAND...: that frame plays the command; returns when it is done.
desk_play() {
    local serial=$1 from
    shift
    from=$(lines "${DESK_LOG[$serial]}")
    echo "$*" >&"${DESK_FD[$serial]}"
    wait_for "${DESK_LOG[$serial]}" "$from" "^(done|refused) " 30 | grep -q '^done '
}
# desk_tap_button SERIAL ORIGIN_X LINE: the frame over the screen at ORIGIN_X taps the button a probe
# line names (its centre in desktop pixels).
desk_tap_button() {
    local x y
    read -r x y <<< "$(echo "$3" | cut -d'|' -f3 | tr ',' ' ')"
    desk_play "$1" tap $((x - $2)) "$y" steady
}
DESK_CALIBRATE=""
# desk_run SERIAL ORIGIN_X: with that frame, a 5-point calibration on the screen at ORIGIN_X, where the
# window is: "5-Point Calibration", the five drawn targets, Save, OK. Prints the box's line.
desk_run() {
    local serial=$1 ox=$2 from line k
    from=$(lines "$OUT")
    desk_tap_button "$serial" "$ox" "$DESK_CALIBRATE" || echo "tap on 5-Point Calibration not played"
    wait_for "$OUT" "$from" '^window\|Dialog\|' 30 > /dev/null || { echo "no dialog"; return; }
    for k in 1 2 3 4 5; do
        desk_play "$serial" tap $(target $k) steady || echo "target $k not played"
        nap 0.05
    done
    line=$(wait_for "$OUT" "$from" '^button\|Save\|' 20) || { echo "Save never shown"; key escape; return; }
    desk_tap_button "$serial" "$ox" "$line"
    line=$(wait_for "$OUT" "$from" '^box\|' 30) || { echo "no message box"; return; }
    echo "$line"
    line=$(wait_for "$OUT" "$from" '^button\|OK\|' 10) && desk_tap_button "$serial" "$ox" "$line"
    wait_for "$OUT" "$from" '^gone\|QMessageBox' 20 > /dev/null || { echo "message box not closed"; key return; }
}
# desk_next_screen SERIAL ORIGIN_X: that frame taps Next Screen; the window's buttons are then where the
# probe says they moved.
desk_next_screen() {
    local from line
    from=$(lines "$OUT")
    line=$(grep '^button|Next Screen (Enter)|' "$OUT" | tail -n 1)
    desk_tap_button "$1" "$2" "$line" || return 1
    DESK_CALIBRATE=$(wait_for "$OUT" "$from" '^button\|5-Point Calibration\|' 20)
}
# desk_reports SERIAL: what the frame received, one word a report: START, CANCEL, "WRITE within 2 px"
# (checked against its own skew) or the report itself.
desk_reports() {
    local hex skew=${DESK_SKEW[$1]} worst
    while read -r hex; do
        case "$hex" in
        "$START") echo START ;;
        "$CANCEL") echo CANCEL ;;
        065566*)
            worst=$("$BIN/touch_frame" check 1920 1080 "$hex" 5 2 "$skew")
            if awk -v w="$worst" 'BEGIN { exit !(w <= 2) }'; then echo "WRITE within 2 px"; else echo "WRITE $worst px off"; fi ;;
        *) echo "$hex" ;;
        esac
    done < <(outputs "${DESK_LOG[$1]}")
}
# desk_landings SERIAL ORIGIN_X: the frame taps the five targets of its screen, as it reports after
# both runs; prints how far, in desktop pixels, X put the worst touch from its target ("none" for a tap
# X did not report).
desk_landings() {
    local k x y from root i worst=0
    for k in 1 2 3 4 5; do
        read -r x y <<< "$(target $k)"
        from=$(lines "$W/xi2.log")
        desk_play "$1" tap "$x" "$y" steady
        root=""
        for i in $(seq 100); do
            # The touch's first event, or the pointer's press that X makes of it.
            root=$(tail -n +"$((from + 1))" "$W/xi2.log" |
                awk '/\((TouchBegin|ButtonPress)\)/ { t = 1 } t && $1 == "root:" { print $2; exit }')
            [ -n "$root" ] && break
            nap 0.05
        done
        [ -n "$root" ] || { echo "none for target $k"; return; }
        worst=$(awk -v r="$root" -v tx=$((x + $2)) -v ty="$y" -v w="$worst" 'BEGIN {
            split(r, p, "/"); d = sqrt((p[1] - tx) ^ 2 + (p[2] - ty) ^ 2); printf "%.2f", (d > w ? d : w) }')
        nap 0.05
    done
    echo "$worst"
}
# desk_case ORDER: the desk with its frames made in that order ("left right" or "right left"); the
# window starts on the left screen and ends there.
desk_case() {
    local order=$1 side name seen from
    name="two frames, $(echo "$order" | sed 's/ / then /')"
    # Each frame is made once X has taken up the one before, so that both orders are what they say.
    for side in $order; do
        from=$(lines "$W/xorg.log")
        desk_frame_up "desk-$side" "$([ "$side" == left ] && echo "$DESK_SKEW_LEFT" || echo "$DESK_SKEW_RIGHT")"
        wait_for "$W/xorg.log" "$from" 'Adding extended input device "Velmira frame desk[^"]*" \(type: TOUCHSCREEN' 30 > /dev/null
    done
    desk_map desk-left DUMMY0 && desk_map desk-right DUMMY1 || fail "$name: frames mapped to their outputs" "$(DISPLAY=:0 xinput list)"
    seen=$(desk_run desk-left 0)
    desk_next_screen desk-left 0 || seen+=$'\n'"Next Screen not reached"
    seen+=$'\n'$(desk_run desk-right 1920)
    expect "$name: each frame got only its own WriteCalibration" "box|OK|Calibration has been updated.
box|OK|Calibration has been updated.
left: START WRITE within 2 px START CANCEL
right: START CANCEL START WRITE within 2 px" "$seen
left: $(desk_reports desk-left | paste -sd' ')
right: $(desk_reports desk-right | paste -sd' ')" || tail -n 10 "$W/program-desk.err" | sed 's/^/    stderr: /'
    : > "$W/xi2.log"
    DISPLAY=:0 stdbuf -oL xinput test-xi2 --root < /dev/null > "$W/xi2.log" 2>&1 &
    local xi2=$!
    nap 0.5
    seen="left $(desk_landings desk-left 0), right $(desk_landings desk-right 1920)"
    kill "$xi2" 2>/dev/null
    wait "$xi2" 2>/dev/null
    if [[ $seen =~ ^left\ ([0-9.]+),\ right\ ([0-9.]+)$ ]] &&
        awk -v a="${BASH_REMATCH[1]}" -v b="${BASH_REMATCH[2]}" 'BEGIN { exit !(a <= 2 && b <= 2) }'; then
        ok "$name: every target of both frames within 2 px"
    else
        fail "$name: every target of both frames within 2 px" "worst distance from a target: $seen" \
            "$(grep -E 'EVENT|root:|device:' "$W/xi2.log" | tail -n 12)"
    fi
    desk_next_screen desk-right 1920 || true
    desk_frames_down
}
# --- One frame over the right-hand screen, mapped by nobody -------------------------------------------------
# The same two outputs; one multi-touch frame lies over DUMMY1 alone, mounted with the stage's skew, and
# nothing maps it: X spreads it over the whole 3840 x 1080 root, as it does any absolute touch device.
# The program, in tray mode (a copy of it with its own settings.ini and a home of its own), must map the
# frame onto the screen it is calibrated on, and map it again when its autostart starts it in a new X
# session. The frame applies what it is written, so what X makes of its touches is the closed loop.
SOLO=solo-1
SOLO_NAME="Velmira frame solo"
SOLO_SKEW="0.97,40,1.02,-30"
SOLO_DIR="$W/solo"
SOLO_HOME="$W/solo-home"
TRAY_PID=""
# desk_outputs: the two outputs side by side, DUMMY0 (primary) on the left.
desk_outputs() {
    DISPLAY=:0 xrandr --addmode DUMMY1 screen &&
        DISPLAY=:0 xrandr --output DUMMY0 --mode screen --pos 0x0 --primary --output DUMMY1 --mode screen --right-of DUMMY0 ||
        fail "two outputs side by side" "$(DISPLAY=:0 xrandr 2>&1)"
}
# tray_up, tray_down: a notification area, as a session's panel brings one (trayer, an XEmbed tray at the
# bottom right of the desktop); without one, the program started hidden waits 30 s for it.
tray_up() {
    DISPLAY=:0 trayer --edge bottom --align right --widthtype pixel --width 200 --height 40 > /dev/null 2>&1 &
    TRAY_PID=$!
}
tray_down() {
    kill "$TRAY_PID" 2>/dev/null
    wait "$TRAY_PID" 2>/dev/null
}
# solo_start NAME PROGRAM ARGS...: the tray-mode program as the session starts it, with these arguments.
solo_start() {
    OUT="$W/$1.out"
    SOLO_ERR="$W/$1.err"
    shift
    launch_in "$SOLO_HOME" "$OUT" "$SOLO_ERR" "$@"
}
# solo_matrix: the Coordinate Transformation Matrix X has for the frame now, row by row.
solo_matrix() {
    DISPLAY=:0 xinput list-props "$SOLO_NAME" 2>/dev/null | sed -n 's/.*Coordinate Transformation Matrix ([0-9]*):[[:space:]]*//p'
}
# is_identity MATRIX: X's default, the frame spread over the whole root.
is_identity() {
    [ -n "$1" ] && awk -v m="$1" 'BEGIN { n = split(m, c, / *, */); split("1 0 0 0 1 0 0 0 1", i, " ")
        for (k = 1; k <= 9; k++) if (n != 9 || c[k] + 0 != i[k]) exit 1 }'
}
# solo_aim X Y: where on its screen (pixels of DUMMY1) the frame, reporting raw, must be touched for X
# to put the touch at desktop pixel (X, Y), through the frame's skew and the matrix X has for it now:
# a user finds a button by where the touches land.
solo_aim() {
    local m
    m=$(solo_matrix)
    [ -n "$m" ] || return 1
    awk -v m="$m" -v rx="$1" -v ry="$2" -v s="$SOLO_SKEW" 'BEGIN {
        split(m, c, / *, */); split(s, k, ",")
        rx /= 3840; ry /= 1080
        det = c[1] * c[5] - c[2] * c[4]
        nx = (c[5] * (rx - c[3]) - c[2] * (ry - c[6])) / det
        ny = (c[1] * (ry - c[6]) - c[4] * (rx - c[3])) / det
        printf "%d %d\n", (nx * 4096 - k[2]) / k[1] * 1920 / 4096 + 0.5, (ny * 4096 - k[4]) / k[3] * 1080 / 4096 + 0.5 }'
}
# solo_tap_aimed LINE: the frame taps the button a probe line names, aimed as the touches land.
solo_tap_aimed() {
    local x y
    read -r x y <<< "$(echo "$1" | cut -d'|' -f3 | tr ',' ' ')"
    read -r x y <<< "$(solo_aim "$x" "$y")" && [ -n "$y" ] || return 1
    desk_play "$SOLO" tap "$x" "$y" steady
}
# solo_run: the window on the left screen; Next Screen and "5-Point Calibration", aimed; the five
# targets touched where they are drawn; Save, aimed (the frame reports raw during the run); the box's
# OK, where it is drawn after a calibration was written, aimed otherwise. Prints what went wrong and
# the box's line.
solo_run() {
    local from line k
    from=$(lines "$OUT")
    solo_tap_aimed "$(grep '^button|Next Screen (Enter)|' "$OUT" | tail -n 1)" || echo "tap on Next Screen not played"
    line=$(wait_for "$OUT" "$from" '^button\|5-Point Calibration\|(19[2-9][0-9]|[23][0-9]{3}),' 20) ||
        { echo "the window did not go to the right screen"; return; }
    from=$(lines "$OUT")
    solo_tap_aimed "$line" || echo "tap on 5-Point Calibration not played"
    line=$(wait_for "$OUT" "$from" '^window\|Dialog\|' 30) || { echo "no dialog"; return; }
    [[ $line =~ \|1920,0,1920,1080$ ]] || echo "dialog not over the right screen: $line"
    for k in 1 2 3 4 5; do
        desk_play "$SOLO" tap $(target $k) steady || echo "target $k not played"
        nap 0.05
    done
    if line=$(wait_for "$OUT" "$from" '^button\|Save\|' 20); then
        solo_tap_aimed "$line" || echo "tap on Save not played"
    else
        echo "Save never shown"
        key escape
    fi
    line=$(wait_for "$OUT" "$from" '^box\|' 30) || { echo "no message box"; return; }
    echo "$line"
    local box=$line
    if line=$(wait_for "$OUT" "$from" '^button\|OK\|' 10); then
        if [[ $box == 'box|OK|'* ]]; then desk_tap_button "$SOLO" 1920 "$line"; else solo_tap_aimed "$line"; fi
    fi
    wait_for "$OUT" "$from" '^gone\|QMessageBox' 20 > /dev/null || { echo "message box not closed"; key return; }
}
# solo_landings NAME: the frame taps the five targets of its screen; passes the check NAME when X put
# every one within 2 px of it.
solo_landings() {
    local seen xi2
    : > "$W/xi2.log"
    DISPLAY=:0 stdbuf -oL xinput test-xi2 --root < /dev/null > "$W/xi2.log" 2>&1 &
    xi2=$!
    nap 0.5
    seen=$(desk_landings "$SOLO" 1920)
    kill "$xi2" 2>/dev/null
    wait "$xi2" 2>/dev/null
    if [[ $seen =~ ^[0-9.]+$ ]] && awk -v w="$seen" 'BEGIN { exit !(w <= 2) }'; then
        echo "  solo: worst distance from a target $seen px" >&2
        ok "$1"
    else
        fail "$1" "worst distance from a target: $seen px; the frame's matrix: $(solo_matrix)" \
            "where X put the touches: $(awk '/\((TouchBegin|ButtonPress)\)/ { t = 1 } t && $1 == "root:" { printf "%s ", $2; t = 0 }' "$W/xi2.log")"
    fi
}
# solo_says NAME OCCASION: passes the check NAME when the program's standard error says, on
# velmira.mapping, that on that occasion it mapped the frame onto DUMMY1, waited for (30 s): the line is
# what a user finds when asking what the program did to the desktop.
solo_says() {
    local line
    if line=$(wait_for "$SOLO_ERR" 0 "^velmira\\.mapping: $2: .*onto DUMMY1 .*: mapped" 30); then
        echo "  solo: $line" >&2
        ok "$1"
    else
        fail "$1" "no line on velmira.mapping says the frame was mapped onto DUMMY1 ($2); standard error ends:"
        tail -n 5 "$SOLO_ERR" | sed 's/^/    /'
    fi
}
solo_case() {
    local name="one frame on the right screen" from seen line entry command_line program args
    rm -rf "$SOLO_DIR" "$SOLO_HOME"
    mkdir -p "$SOLO_DIR"
    cp "$BUILD/bin/velmira-calibration" "$SOLO_DIR/"
    printf '[config]\nsystray=1\ncaliModeSelect=136\n' > "$SOLO_DIR/settings.ini"
    from=$(lines "$W/xorg.log")
    desk_frame_up "$SOLO" "$SOLO_SKEW" solo
    wait_for "$W/xorg.log" "$from" "Adding extended input device \"$SOLO_NAME\" \(type: TOUCHSCREEN" 30 > /dev/null ||
        fail "$name: frame taken up by the X server" "$(tail -n 5 "$W/xorg.log")"
    tray_up
    solo_start solo-first "$SOLO_DIR/velmira-calibration"
    wait_for "$OUT" 0 '^button\|Next Screen \(Enter\)\|' 60 > /dev/null || fail "$name: program shown" "$(tail -n 5 "$SOLO_ERR")"
    seen=$(solo_run)
    expect "$name: calibrated there after Next Screen" "box|OK|Calibration has been updated.
START WRITE within 2 px" "$seen
$(desk_reports "$SOLO" | paste -sd' ')" || tail -n 10 "$SOLO_ERR" | sed 's/^/    stderr: /'
    solo_says "$name: standard error says where the frame was mapped" calibration
    solo_landings "$name: every target within 2 px"

    # A new X session: the matrix is X's default again, and the program is started as its autostart
    # entry says, hidden in the tray.
    stop_program
    tray_down
    stop_x
    start_x 1920 1080 3840 || fail "X server started again for the desk" "$(tail -n 20 "$W/xorg.log")"
    wait_for "$W/xorg.log" 0 "Adding extended input device \"$SOLO_NAME\" \(type: TOUCHSCREEN" 30 > /dev/null
    desk_outputs
    tray_up
    name+=", X restarted, started by its autostart"
    for entry in "$SOLO_HOME/config/autostart/Quorvex.desktop" "$SOLO_HOME/xdg/autostart/Quorvex.desktop" ""; do
        [ -n "$entry" ] && command_line=$(sed -n 's/^Exec=//p' "$entry" 2>/dev/null) && [ -n "$command_line" ] && break
    done
    # The entry quotes the program's path as the Desktop Entry rules do; this one needs no escapes.
    if [[ $command_line =~ ^\"([^\"\\\$\`]+)\"\ (.*)$ ]] && is_identity "$(solo_matrix)"; then
        program=${BASH_REMATCH[1]}
        read -r -a args <<< "${BASH_REMATCH[2]}"
        solo_start solo-autostart "$program" "${args[@]}"
        solo_says "$name: standard error says where the frame was mapped" start
        solo_landings "$name: every target within 2 px"
        stop_program
    else
        fail "$name: standard error says where the frame was mapped" "autostart entry: ${entry:-none}: $command_line; the frame's matrix: $(solo_matrix)"
        fail "$name: every target within 2 px"
    fi
    tray_down
    desk_frames_down
}

# Both desks in one X server with two outputs; the second desk restarts it.
TWO_FRAMES=0 ONE_FRAME=0
{ [ -z "$ONLY" ] || [[ "two frames" =~ $ONLY ]]; } && TWO_FRAMES=1
{ [ -z "$ONLY" ] || [[ "one frame on the right screen" =~ $ONLY ]]; } && ONE_FRAME=1
if [ $((TWO_FRAMES + ONE_FRAME)) -gt 0 ]; then
    SCREEN_W=1920 SCREEN_H=1080
    start_x 1920 1080 3840 || fail "X server started for the desk" "$(tail -n 20 "$W/xorg.log")"
    desk_outputs
fi
if [ "$TWO_FRAMES" == 1 ]; then
    desk_start=$(uptime_s)
    start_program program-desk || fail "program shown on the desk" "$(cat "$W/program-desk.err")"
    DESK_CALIBRATE=$(grep -m1 '^button|5-Point Calibration|' "$OUT")
    desk_case "left right"
    desk_case "right left"
    stop_program
    echo "touch checks: the desk of two frames took $(awk -v a="$desk_start" -v b="$(uptime_s)" 'BEGIN { print b - a }') s"
fi
if [ "$ONE_FRAME" == 1 ]; then
    desk_start=$(uptime_s)
    solo_case
    echo "touch checks: the desk of one frame on the right screen took $(awk -v a="$desk_start" -v b="$(uptime_s)" 'BEGIN { print b - a }') s"
fi
[ $((TWO_FRAMES + ONE_FRAME)) -gt 0 ] && stop_x

echo "touch checks: done after $(uptime_s) s"
echo "checks-done"
