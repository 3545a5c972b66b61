#!/usr/bin/env bash
# Runs a test program on a private Xephyr display (1200 x 1200) nested in a private Xvfb: unlike Xvfb,
# Xephyr's one RandR output can be rotated and reflected; square, it fits every rotation.
set -euo pipefail
program="$1"
shift
exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" bash -c '
    work=$(mktemp -d)
    Xephyr -displayfd 3 -screen 1200x1200 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xephyr.log" &
    xephyr=$!
    trap "kill $xephyr 2>/dev/null || true; rm -rf \"$work\"" EXIT
    for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { cat "$work/xephyr.log"; echo "Xephyr did not start"; exit 1; }
    DISPLAY=":$(head -n 1 "$work/display")" "$@"
' with-xephyr "$program" "$@"
