#!/usr/bin/env bash
# Runs a program inside a GNOME Wayland session: mutter, headless, with two virtual monitors side by
# side (1920 x 1080, then 1280 x 1024) and Xwayland, on a private runtime folder and a private session
# bus, which the program shares with mutter (its DisplayConfig) and dconf (the settings, kept in a
# private configuration folder). Fails loudly when mutter or its Xwayland does not come up.
set -euo pipefail
runtime="$(mktemp -d)"
chmod 0700 "$runtime"
config="$(mktemp -d)"
log="$runtime/mutter.log"
# A session of its own (process group = its id), so that everything it started ends with it: the bus,
# mutter, and the services the bus starts (dconf).
XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" setsid env -u GSETTINGS_BACKEND dbus-run-session -- \
    sh -c 'printf %s "$DBUS_SESSION_BUS_ADDRESS" >"$0.part" && mv "$0.part" "$0" && exec "$@"' "$runtime/bus" \
    mutter --wayland --headless --virtual-monitor 1920x1080 --virtual-monitor 1280x1024 >"$log" 2>&1 &
session=$!
cleanup() {
    kill -- "-$session" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    # dconf writes its database with each change it answers, and nothing as it goes away (some
    # 2 s after its signal, when its idle time runs out): the folders need not wait for it.
    rm -rf "$runtime" "$config"
}
trap cleanup EXIT

display=""
for _ in $(seq 1 100); do
    display="$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log" | head -n1)"
    auth="$(ls "$runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1 || true)"
    [ -n "$display" ] && [ -n "$auth" ] && [ -S "$runtime/wayland-0" ] && [ -s "$runtime/bus" ] && break
    if ! kill -0 "$session" 2>/dev/null; then break; fi
    sleep 0.1
done
if [ -z "$display" ] || [ -z "${auth:-}" ] || [ ! -S "$runtime/wayland-0" ] || [ ! -s "$runtime/bus" ]; then
    echo "mutter did not come up with Xwayland within 10 s; its log:" >&2
    cat "$log" >&2
    exit 1
fi
# The window manager is at work once it has marked the X root window as managed.
managed=""
for _ in $(seq 1 100); do
    if DISPLAY="$display" XAUTHORITY="$auth" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        managed=1
        break
    fi
    sleep 0.1
done
if [ -z "$managed" ]; then
    echo "mutter does not manage the X display $display within 10 s; its log:" >&2
    cat "$log" >&2
    exit 1
fi

unset QT_QPA_PLATFORM GSETTINGS_BACKEND
XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" DBUS_SESSION_BUS_ADDRESS="$(cat "$runtime/bus")" \
    WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
    DISPLAY="$display" XAUTHORITY="$auth" "$@"
