#!/usr/bin/env bash
# Runs a Windows program under Wine in a Wine prefix of its own on a private Xvfb display. Wine's
# desktop process, which every window of a prefix's session lives on, takes its display from the first
# process that starts it: in the prefix the other suites share, offscreen and without a display, it
# has none, and no console or message box can be drawn.
set -euo pipefail
prefix="$(mktemp -d)"
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# VELMIRA_XVFB_SCREENS: the server's screens, one by default.
xvfb-run -a -s "${VELMIRA_XVFB_SCREENS:--screen 0 1280x800x24} -nolisten tcp" sh -c 'wineboot -i >/dev/null 2>&1 && wineserver -w && exec wine "$@"' wine "$@"
