#!/usr/bin/env bash
# with-desktop-session.sh MODE PROGRAM [ARGS...]
# Runs a test program in a desktop session of its own: a private session bus (dconf and xfconfd start on
# it on demand), a private X display for GTK, and home, configuration, data, cache and runtime folders in
# a temporary folder that is removed afterwards, so no setting of the user's is ever read or written.
# MODE "gnome-xfce": the GNOME desktop schemas are installed, and xfconf-query, kreadconfig5 and
# kwriteconfig5 are on PATH.
# MODE "bare": none is; the GTK and KDE files are all the session has.
set -euo pipefail
mode="$1"
shift

root="$(mktemp -d)"
xvfb=""
# The session's services (dconf, xfconfd) save their state when the bus goes away: their folders are
# removed once the last process of the session, known by its environment, has ended.
finish() {
    set +e
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    for _ in $(seq 250); do
        grep -lsqz "^VELMIRA_DESKTOP_ROOT=$root\$" /proc/[0-9]*/environ || break
        sleep 0.02
    done
    rm -rf "$root"
}
trap finish EXIT
mkdir -p "$root"/{home,config,cache,data,xdg,bin,share/dbus-1/services}
mkdir -m 0700 "$root/runtime"
cp /usr/share/dbus-1/services/ca.desrt.dconf.service /usr/share/dbus-1/services/org.xfce.Xfconf.service \
    "$root/share/dbus-1/services/"
case "$mode" in
gnome-xfce)
    schemas=/usr/share/glib-2.0/schemas
    mkdir -p "$root/share/glib-2.0/schemas"
    cp "$schemas/org.gnome.desktop.peripherals.gschema.xml" "$schemas/org.gnome.desktop.enums.xml" \
        "$root/share/glib-2.0/schemas/"
    glib-compile-schemas "$root/share/glib-2.0/schemas"
    for tool in xfconf-query kreadconfig5 kwriteconfig5; do
        ln -s "$(command -v "$tool")" "$root/bin/$tool"
    done
    ;;
bare) ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac

# -displayfd: the server picks a free display and says which once it takes connections.
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$root/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
    [ -s "$root/display" ] && break
    sleep 0.02
done
[ -s "$root/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

set +e
env -u GSETTINGS_SCHEMA_DIR -u GSETTINGS_BACKEND -u WAYLAND_DISPLAY -u GDK_BACKEND -u XDG_CURRENT_DESKTOP \
    DISPLAY=":$(head -n1 "$root/display")" HOME="$root/home" XDG_CONFIG_HOME="$root/config" \
    XDG_CACHE_HOME="$root/cache" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime" \
    XDG_CONFIG_DIRS="$root/xdg" XDG_DATA_DIRS="$root/share" NO_AT_BRIDGE=1 \
    VELMIRA_DESKTOP_SESSION="$mode" VELMIRA_DESKTOP_ROOT="$root" \
    dbus-run-session -- env PATH="$root/bin" "$@"
status=$?
set -e
exit $status
