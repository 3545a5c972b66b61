# guest-kde-checks.sh: sourced by guest-checks.sh (BIN, W and guest-lib.sh set). KDE Plasma's mapping of
# a frame onto an output against the real KWin 5.27 on its DRM backend (the guest's VGA through bochs),
# which takes its input devices through libinput from a stand-in for logind's session: the program writes
# kcminputrc, KWin reads it when it starts, and KWin takes outputName on its session bus at once.

# What KWin's object of a device holds for a property, its D-Bus wrapping taken off.
kwin_get() {
    gdbus call --session -d org.kde.KWin -o "/org/kde/KWin/InputDevice/$1" -m org.freedesktop.DBus.Properties.Get \
        org.kde.KWin.InputDevice "$2" 2>&1 | sed -E "s/^\(<'?([^']*)'?>,\)$/\1/"
}

kde_checks() {
    local K="$W/kde" node event name answer kwin="" i
    mkdir -p "$K/run" "$K/home" "$K/config" "$K/xdg"
    chmod 0700 "$K/run"
    modprobe -a bochs hid-multitouch
    mkfifo "$K/frame.in"
    "$BIN/touch_frame" multi kde 1920 1080 "$K/frame.log" KDEFRAME < "$K/frame.in" &
    local frame=$!
    exec 8> "$K/frame.in"
    node=$(node_of KDEFRAME) || { fail "KDE: the frame is made"; return; }
    udevadm settle
    event=$(basename "$(ls -d /sys/class/hidraw/"$node"/device/input/input*/event* | head -n 1)")
    name=$(head -n 1 "$(ls /sys/class/hidraw/"$node"/device/input/input*/name | head -n 1)")

    cat > "$K/system.conf" <<EOC
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$K/system_bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>
EOC
    local system_pid session_pid
    dbus-daemon --config-file="$K/system.conf" --fork --print-address=1 --print-pid=3 > "$K/system.address" 3> "$K/system.pid"
    dbus-daemon --session --fork --address="unix:path=$K/session_bus" --print-address=1 --print-pid=3 \
        > "$K/session.address" 3> "$K/session.pid"
    system_pid=$(cat "$K/system.pid")
    session_pid=$(cat "$K/session.pid")
    export DBUS_SYSTEM_BUS_ADDRESS="$(cat "$K/system.address")" DBUS_SESSION_BUS_ADDRESS="$(cat "$K/session.address")"
    export XDG_RUNTIME_DIR="$K/run" HOME="$K/home" XDG_CONFIG_HOME="$K/config" XDG_CONFIG_DIRS="$K/xdg"
    export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_ID=c1 KWIN_COMPOSE=Q
    "$BIN/fake_logind_seat" "$DBUS_SYSTEM_BUS_ADDRESS" > "$K/seat.out" 2> "$K/seat.log" &
    local seat=$!
    for i in $(seq 100); do grep -q '^ready$' "$K/seat.out" && break; sleep 0.1; done

    # Before KWin runs: the file alone, for KWin's start.
    answer=$("$BIN/kde_mapping_probe" "/dev/$node" Virtual-1 2>> "$K/probe.log")
    expect "KDE: without KWin the frame is mapped in kcminputrc for KWin's start" \
        "Failed|The frame is mapped onto Virtual-1 in kcminputrc, but not yet in effect" "${answer%%:*}"

    kwin_wayland --drm --no-lockscreen --no-global-shortcuts --no-kactivities --socket velmira-kde > "$K/kwin.log" 2>&1 &
    kwin=$!
    for i in $(seq 120); do
        [ "$(kwin_get "$event" touch)" == true ] && break
        kill -0 "$kwin" 2>/dev/null || break
        sleep 0.5
    done
    echo "KDE checks: KWin has the frame's $event after $(uptime_s) s"
    expect "KDE: KWin takes the frame's touchscreen as one" "true" "$(kwin_get "$event" touch)" || tail -n 20 "$K/kwin.log"
    expect "KDE: KWin reads the program's OutputName at its start" "Virtual-1" "$(kwin_get "$event" outputName)"

    # Live: KWin told elsewhere first (as the touchscreen settings would), then the program maps it back.
    gdbus call --session -d org.kde.KWin -o "/org/kde/KWin/InputDevice/$event" -m org.freedesktop.DBus.Properties.Set \
        org.kde.KWin.InputDevice outputName "<'Virtual-2'>" > /dev/null
    answer=$("$BIN/kde_mapping_probe" "/dev/$node" Virtual-1 2>> "$K/probe.log")
    expect "KDE: with KWin running the frame is mapped at once" "Mapped|" "$answer"
    expect "KDE: KWin holds the new output" "Virtual-1" "$(kwin_get "$event" outputName)"
    # KWin saved it in the same group the program wrote: one group for the device, read by KDE's tool.
    expect "KDE: KWin and the program keep the device in one group" \
        "[Libinput][15450][32018][$name]|Virtual-1" "$(grep -F "[$name]" "$K/config/kcminputrc")|$(kreadconfig5 \
            --file kcminputrc --group Libinput --group 15450 --group 32018 --group "$name" --key OutputName)"

    kill "$kwin" "$seat" 2>/dev/null
    wait "$kwin" "$seat" 2>/dev/null
    kill "$system_pid" "$session_pid" 2>/dev/null
    exec 8>&-
    wait "$frame" 2>/dev/null
    unset DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_SESSION_ID KWIN_COMPOSE
}
kde_checks
