#!/usr/bin/env bash
# Benchmarks of Velmira Calibration, held against their targets: start-up time and peak memory against a
# bare Qt window of the same size (the floor), CPU in tray mode while hidden, and the latency of
# "Remove Calibration" with a fake controller. Release build in build-bench/, one Xvfb at 1920 x 1080,
# each figure the median of VELMIRA_BENCH_RUNS (at least 7) runs. Then the accuracy of the calibration
# that reaches the controller, on 1920 x 1080 and 3840 x 2160 (`scripts/bench.sh accuracy` runs only
# that). Prints the tables; exits non-zero when a target is missed. Timings are noisy, so this is not
# part of scripts/test.sh.
source "$(dirname "$0")/setup.sh"

ONLY="${1:-all}"
[ "$ONLY" = all ] || [ "$ONLY" = accuracy ] || { echo "usage: scripts/bench.sh [accuracy]"; exit 2; }
RUNS="${VELMIRA_BENCH_RUNS:-7}"
# One start varies by ±10 % from the next on a quiet machine, about as much as the target allows over
# the floor; with 5 times as many starts, a few seconds each, four runs of this script gave ratios
# within 0.03 of each other.
STARTUP_RUNS=$((RUNS * 5))
IDLE_SECONDS="${VELMIRA_BENCH_IDLE_SECONDS:-20}"
[ "$RUNS" -ge 7 ] || { echo "VELMIRA_BENCH_RUNS must be at least 7"; exit 2; }

# Targets.
MAX_STARTUP_RATIO=1.1
MAX_RSS_RATIO=1.2
MAX_IDLE_PERCENT=0.1
MAX_CLEAR_MS=5
# The screens the written calibration is measured on; it is held to the encoding's allowance.
ACCURACY_SCREENS=(1920x1080 3840x2160)
ACCURACY_FRAMES="${VELMIRA_BENCH_FRAMES:-200}"
ACCURACY_GRID=4

ensure_packages "${VELMIRA_PACKAGES[@]}" libx11-dev

WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

echo "== Release build in build-bench/"
if ! build_project "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DVELMIRA_BUILD_BENCH=ON \
        -DVELMIRA_BUILD_TESTS=OFF -DVELMIRA_WERROR=ON >"$WORK/build.log" 2>&1; then
    tail -n 40 "$WORK/build.log"
    echo "build failed"
    exit 2
fi
BIN="$ROOT/build-bench/bin"

# accuracy_tables: runs the calibration accuracy bench on each screen and prints its table; fails when
# a target is missed.
accuracy_tables() {
    echo "== 4. Calibration accuracy, $ACCURACY_FRAMES simulated frames per layout and screen"
    local status=0 size w h
    : >"$WORK/accuracy"
    for size in "${ACCURACY_SCREENS[@]}"; do
        w="${size%x*}"; h="${size#*x}"
        printf '{"screens":[{"name":"main","x":0,"y":0,"width":%d,"height":%d,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}\n' \
            "$w" "$h" >"$WORK/screen-$size.json"
        mkdir -p "$WORK/accuracy-$size"
        chmod 700 "$WORK/accuracy-$size"
        env XDG_RUNTIME_DIR="$WORK/accuracy-$size" QT_QPA_PLATFORM="offscreen:configfile=$WORK/screen-$size.json" \
            "$BIN/bench_calibration_accuracy" "$ACCURACY_FRAMES" "$ACCURACY_GRID" \
            >>"$WORK/accuracy" 2>"$WORK/accuracy-$size.log" || status=$?
        [ "$status" -le 1 ] || { cat "$WORK/accuracy-$size.log"; echo "the accuracy bench failed on $size"; exit 2; }
    done
    awk -v frames="$ACCURACY_FRAMES" -v grid="$ACCURACY_GRID" '
function v(name,   m) { return match($0, name "=[^ ]*") ? substr($0, RSTART + length(name) + 1, RLENGTH - length(name) - 1) : "" }
BEGIN {
    printf "\nCalibration accuracy in screen pixels: %d frames per row, every %d px of the screen\n\n", frames, grid
    fmt = "%-10s %-7s %-16s %-16s %-18s %-10s %-6s %-7s %s\n"
    printf fmt, "screen", "points", "exact fit", "written map", "written vs exact", "allowance", "used", "result", \
        "rounded vs exact"
    printf fmt, "", "", "max / mean", "max / mean", "max / mean", "max", "max", "", "max / mean"
}
{
    ok = v("result") == "met"
    printf fmt, v("screen"), v("layout"), v("fit_max") " / " v("fit_mean"), v("written_max") " / " v("written_mean"), \
        v("encoding_max") " / " v("encoding_mean"), v("allowance_max"), v("allowance_used"), v("result"), \
        v("rounded_max") " / " v("rounded_mean")
    if (v("refused") != 0) printf "           %s of the frames were refused\n", v("refused")
    if (!ok) missed++
}
END {
    printf "\nexact fit: the double-precision fit of the touches against where each point was touched;\n"
    printf "written map: the WriteCalibration fields as the controller applies them, against the same;\n"
    printf "written vs exact: what the encoding costs. allowance: what truncating the six fields may cost at\n"
    printf "most, (|x| + |y|) / 4096 + 1 device units per axis at each point; used: the largest share of it\n"
    printf "spent, held below 1. rounded vs exact: the fields rounded to nearest instead, for comparison only.\n"
    exit missed ? 1 : 0
}' "$WORK/accuracy"
}

if [ "$ONLY" = accuracy ]; then
    accuracy_tables
    exit $?
fi

# The program reads settings.ini next to itself: each mode gets its own copy of the binary.
mkdir -p "$WORK/window" "$WORK/tray"
cp "$BIN/velmira-calibration" "$WORK/window/"
printf '[config]\nsystray=0\ncaliModeSelect=255\n' >"$WORK/window/settings.ini" # all 13 buttons, as the floor
cp "$BIN/velmira-calibration" "$WORK/tray/"
printf '[config]\nsystray=1\ncaliModeSelect=255\n' >"$WORK/tray/settings.ini"

echo "== Xvfb 1920x1080"
start_xvfb "$WORK" 1920x1080x24 || exit 2
DISPLAY_NAME="$XVFB_DISPLAY"

# Home and caches are shared by all runs, so program and floor see the same warm font cache.
mkdir -p "$WORK/home" "$WORK/cache"
# in_session CMD...: runs CMD on the Xvfb with a fresh runtime folder (single-instance lock) of its own,
# its standard error (each start logs where its autostart entry is) in programs.log.
# The config folders are shared, so each start finds the autostart entry as the one before left it,
# as every start but a machine's first does.
mkdir -p "$WORK/config" "$WORK/xdg"
in_session() {
    local runtime
    runtime="$(mktemp -d "$WORK/runtime.XXXXXX")" # not a counter: most calls run in $(...)
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY_NAME" QT_QPA_PLATFORM=xcb \
        HOME="$WORK/home" XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$runtime" \
        XDG_CONFIG_HOME="$WORK/config" XDG_CONFIG_DIRS="$WORK/xdg" "$@" 2>>"$WORK/programs.log"
}

# field NAME LINE: the value of NAME=value in LINE.
field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<<"$2"; }
# median FILE: median of the numbers in FILE, one a line.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

SETTLE_MS=300
map_run() { in_session "$BIN/bench_spawn" map "$SETTLE_MS" -- "$@"; }

echo "== 1. Start-up and peak memory, program and floor alternating, $STARTUP_RUNS runs each"
map_run "$WORK/window/velmira-calibration" >/dev/null # warm the page cache, unmeasured
map_run "$BIN/bench_floor" >/dev/null
: >"$WORK/p_map"; : >"$WORK/p_rss"; : >"$WORK/f_map"; : >"$WORK/f_rss"
for i in $(seq "$STARTUP_RUNS"); do
    # Alternate which goes first, so neither always follows the other.
    if [ $((i % 2)) -eq 1 ]; then order="p f"; else order="f p"; fi
    for who in $order; do
        if [ "$who" = p ]; then line="$(map_run "$WORK/window/velmira-calibration")"
        else line="$(map_run "$BIN/bench_floor")"; fi
        field map_us "$line" >>"$WORK/${who}_map"
        field maxrss_kb "$line" >>"$WORK/${who}_rss"
    done
done

echo "== 2. Tray mode, hidden: CPU over ${IDLE_SECONDS} s, $RUNS runs"
: >"$WORK/idle"
for _ in $(seq "$RUNS"); do
    line="$(in_session "$BIN/bench_spawn" idle 2000 "$IDLE_SECONDS" -- "$WORK/tray/velmira-calibration" -bg)"
    awk -v c="$(field cpu_ns "$line")" -v w="$(field wall_ns "$line")" 'BEGIN { printf "%.6f\n", 100 * c / w }' \
        >>"$WORK/idle"
done

echo "== 3. Remove Calibration with a fake controller, $RUNS runs"
: >"$WORK/clear"; : >"$WORK/clear_first"; : >"$WORK/clear_confirm"; : >"$WORK/clear_command"
for _ in $(seq "$RUNS"); do
    line="$(in_session "$BIN/bench_clear_latency")"
    field latency_us "$line" >>"$WORK/clear"
    field first_click_us "$line" >>"$WORK/clear_first"
    field confirm_us "$line" >>"$WORK/clear_confirm"
    field command_us "$line" >>"$WORK/clear_command"
    required_sleep_ms="$(field required_sleep_ms "$line")"
done

for f in p_map p_rss f_map f_rss idle clear clear_first clear_confirm clear_command; do
    expected="$RUNS"
    case "$f" in p_* | f_*) expected="$STARTUP_RUNS" ;; esac
    [ "$(wc -l <"$WORK/$f")" -eq "$expected" ] && ! grep -qv '^[0-9.]\+$' "$WORK/$f" \
        || { tail -n 20 "$WORK/programs.log"; echo "a measurement failed ($f): see above"; exit 2; }
done

TIMING_STATUS=0
awk -v pm="$(median "$WORK/p_map")" -v fm="$(median "$WORK/f_map")" \
    -v pr="$(median "$WORK/p_rss")" -v fr="$(median "$WORK/f_rss")" \
    -v idle="$(median "$WORK/idle")" -v cl="$(median "$WORK/clear")" \
    -v clf="$(median "$WORK/clear_first")" -v clc="$(median "$WORK/clear_confirm")" \
    -v clk="$(median "$WORK/clear_command")" -v sl="$required_sleep_ms" -v runs="$RUNS" -v startups="$STARTUP_RUNS" -v secs="$IDLE_SECONDS" \
    -v tsr="$MAX_STARTUP_RATIO" -v trr="$MAX_RSS_RATIO" -v ti="$MAX_IDLE_PERCENT" -v tc="$MAX_CLEAR_MS" '
function row(name, measured, target, ok) {
    printf "%-44s %-34s %-10s %s\n", name, measured, target, ok ? "met" : "MISSED"
    if (!ok) missed++
}
BEGIN {
    sr = pm / fm; rr = pr / fr
    printf "\nMedians of %d runs (1: of %d), Xvfb 1920x1080, Release build\n\n", runs, startups
    printf "%-44s %-34s %-10s %s\n", "figure", "measured", "target", "result"
    row("1a start-up to first mapped window", sprintf("%.1f ms / floor %.1f ms = %.3f", pm / 1000, fm / 1000, sr),
        "<= " tsr "x", sr <= tsr)
    row("1b peak resident memory", sprintf("%.1f MiB / floor %.1f MiB = %.2f", pr / 1024, fr / 1024, rr),
        "<= " trr "x", rr <= trr)
    row(sprintf("2  tray mode, hidden, CPU over %d s", secs), sprintf("%.4f %% of a core", idle),
        "<= " ti " %", idle <= ti)
    row("3  Remove Calibration: click to report", sprintf("%.2f ms (%.2f box + %.2f command)", cl / 1000, clc / 1000, clk / 1000),
        "<= " tc " ms", cl / 1000 <= tc)
    printf "\n3 counts neither the time the confirmation waits for its answer nor the %d ms of settle\n", sl
    printf "waits the command requests. The first click of a process, which also loads the message box\n"
    printf "icons and fonts, took %.2f ms (not held to the target).\n", clf / 1000
    exit missed ? 1 : 0
}' || TIMING_STATUS=1
# Qt reads an icon theme through its icon-theme.cache only while no folder of the theme is newer than
# the cache; otherwise it looks for every icon folder by folder, some ten milliseconds a message box on
# a theme of a few hundred folders. A package that changes the theme after the theme's trigger ran
# (wine's trigger, with its alternatives link in scalable/apps) leaves it so, and figure 3 then
# measures that.
HICOLOR=/usr/share/icons/hicolor
if [ -d "$HICOLOR" ]; then
    if [ ! -e "$HICOLOR/icon-theme.cache" ]; then
        echo "3 on this machine: $HICOLOR has no icon-theme.cache, so each box looks up its icons folder by folder."
    elif newer="$(find "$HICOLOR" -type d -newer "$HICOLOR/icon-theme.cache" -print -quit)" && [ -n "$newer" ]; then
        echo "3 on this machine: $newer"
        echo "is newer than $HICOLOR/icon-theme.cache, so Qt does not use the cache and each box looks"
        echo "up its icons folder by folder (gtk-update-icon-cache -f $HICOLOR mends it)."
    fi
fi
ACCURACY_STATUS=0
accuracy_tables || ACCURACY_STATUS=1
[ "$TIMING_STATUS" -eq 0 ] && [ "$ACCURACY_STATUS" -eq 0 ]
