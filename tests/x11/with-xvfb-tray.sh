#!/usr/bin/env bash
# Runs a test program on a private Xvfb display with a real XEmbed system tray (trayer) on it: the
# 200 x 40 strip at the bottom right that RealTray.h expects and starts again (startTray).
set -euo pipefail
program="$1"
shift
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
    trayer --edge bottom --align right --widthtype pixel --width 200 --height 40 >/dev/null 2>&1 &
    tray=$!
    export VELMIRA_TEST_TRAY_PID=$tray # the tray suite takes the tray away and starts its own
    trap "kill $tray 2>/dev/null || true" EXIT
    "$@"
' with-xvfb-tray "$program" "$@"
