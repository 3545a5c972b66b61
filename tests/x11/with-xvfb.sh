#!/usr/bin/env bash
# Runs a test program on a private Xvfb display with no system tray (and no window manager).
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
