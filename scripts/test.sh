#!/usr/bin/env bash
# Builds Velmira Calibration with its tests and runs the whole suite twice, a plain build in build/ (then
# the program from it in QEMU guests: against virtual frames, and calibrated with real touches) and an
# AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, whose fuzz targets then run for a
# bounded time, builds the Debian package and tries it on a clean Debian 12 system
# (scripts/check-package.sh), the Windows build with its suites under Wine (scripts/windows.sh), and last
# that Windows build under Wine 10 in QEMU against a USB frame (tests/kernel/run-wine-tests.sh).
# Non-zero exit on any failure, sanitizer report or fuzzer finding.
#
# On a machine of 8 cores or more (VELMIRA_PARALLEL=1 or 0 decides otherwise), the stages that need
# nothing of each other run side by side, each with its log in build-logs/: the Windows build beside
# the Linux ones, the QEMU guests beside each other, beside the sanitizer build and beside the rest of
# the plain build once the programs they run are built. A stage's log is
# printed when it fails, its stage times when it passes. On fewer cores they run one after the other,
# in the order above, their output as it comes.
source "$(dirname "$0")/setup.sh"

# Everything the stages below install, in one go: a fresh machine updates apt's lists once.
ensure_packages "${VELMIRA_PACKAGES[@]}" "${VELMIRA_TEST_PACKAGES[@]}" "${VELMIRA_DEB_PACKAGES[@]}" \
    "${VELMIRA_DEB_CHECK_PACKAGES[@]}" "${VELMIRA_WINDOWS_PACKAGES[@]}"

# The tests bring their own screens (offscreen platform) and temporary folders. As a second line of
# defence, the runtime and configuration folders of the whole run point into a scratch folder too, so
# no test can reach the real session's lock, /etc/xdg or the home configuration.
SCRATCH="$(mktemp -d)"
RUN_START=$(date +%s)
scratch_folders() {
    export XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/config" XDG_CONFIG_DIRS="$1/xdg"
    mkdir -p "$1"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
}
scratch_folders "$SCRATCH"

# --- The stages -----------------------------------------------------------------------------------------

# The programs the QEMU guests run, from the plain build: on many cores they are built first, and the
# guests start while the rest of the plain build and its suites go on.
guest_programs() {
    stage "Plain build: the programs the QEMU guests run"
    # The tests on by name: scripts/run.sh configures the same folder without them.
    cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_WERROR=ON -DVELMIRA_BUILD_TESTS=ON
    cmake --build "$ROOT/build" -j "$(build_jobs)" --target velmira-calibration velmira-touch virtual_frame \
        kernel_probe tst_hidraw_uhid touch_frame velmira_touch_probe kde_mapping_probe fake_logind_seat
    stage_done
}

plain_build() {
    stage "Plain build and tests"
    build_project "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_WERROR=ON -DVELMIRA_BUILD_TESTS=ON
    ctest --test-dir "$ROOT/build" --output-on-failure -j "$(build_jobs)"
    stage_done
}

kernel_guest() {
    stage "Kernel: the program against virtual frames on Debian's kernel in QEMU"
    "$ROOT/tests/kernel/run-kernel-tests.sh" "$ROOT/build"
    stage_done
}

touch_guest() {
    stage "Touch: calibrations with real touches through the kernel, udev, Xorg and Qt in QEMU"
    "$ROOT/tests/kernel/run-touch-tests.sh" "$ROOT/build"
    stage_done
}

# One sanitizer tree serves the suite and the fuzz targets: libFuzzer's coverage hooks ride along in
# the tests' binaries, and the fuzz targets get both sanitizers. A debug build (assertions on) at -O1:
# at -O0 the fuzz targets would try three to four times fewer inputs in their time than an optimised
# build, at -O1 about as many.
sanitizer_build() {
    stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
    build_project "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVELMIRA_WERROR=ON \
        -DVELMIRA_SANITIZE=ON -DVELMIRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$(build_jobs)"
    stage_done
}

fuzzing() {
    stage "Fuzzing (bounded)"
    local target work seconds="${VELMIRA_FUZZ_SECONDS:-30}"
    for target in report_descriptor uevent; do
        work="$(mktemp -d)"
        # New inputs go to the scratch folder; the seeds in the repo stay as they are.
        (cd "$work" && "$ROOT/build-asan/bin/fuzz_$target" "$work" "$ROOT/fuzz/corpus/$target" \
            -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1) \
            > "$work/log" 2>&1 || { tail -n 60 "$work/log"; echo "fuzz_$target failed: see above"; return 1; }
        echo "fuzz_$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/log")"
        rm -rf "$work"
    done
    stage_done
}

debian_package() {
    stage "Debian package on a clean Debian 12 system"
    "$ROOT/scripts/check-package.sh"
    stage_done
}

# The Windows program, its suites under Wine and its zip. Qt for Windows is built once and cached
# outside the checkout; the script prints its own stages. Side by side, the cross build (which the Wine
# guest needs) and the suites are two jobs, and the cross build, on the longest path, gets all cores.
windows_all() { bash "$ROOT/scripts/windows.sh"; }
windows_build() { VELMIRA_JOBS="${WINDOWS_JOBS:-$(build_jobs)}" bash "$ROOT/scripts/windows.sh" build; }
windows_tests() { bash "$ROOT/scripts/windows.sh" tests; }

# The Windows build under Wine 10 against a USB gadget frame on a real kernel: needs both builds.
wine_guest() {
    stage "Windows build under Wine 10 in QEMU, against a USB gadget frame"
    "$ROOT/tests/kernel/run-wine-tests.sh" "$ROOT/build" "$ROOT/build-win/guest-files"
    stage_done
}

# --- One after the other ----------------------------------------------------------------------------------

# On two cores the Linux stages leave time unused (the downloads and installs of the package check, the
# fuzzer's single process, the suites' waits): Qt for Windows, when it is not cached yet, is built from
# the start in those gaps, under the idle scheduling policy, which a stage's process preempts as soon
# as it wakes (its disk writes still compete). In this session: a session of its own would be a
# scheduling group of its own, which gets half the cores however nice its processes are. A process
# group of its own, so that an interrupted run ends it too.
QT_BACKGROUND_PID=""
QT_BACKGROUND_LOG="$ROOT/build-logs/qt-windows.log"
WINE_BACKGROUND_PID=""
WINE_BACKGROUND_LOG="$ROOT/build-logs/wine-tree.log"
# in_background LOG COMMAND...: starts COMMAND under the idle policy, in a process group of its own, its
# output in LOG; sets BACKGROUND_PID.
in_background() {
    local log="$1"
    shift
    mkdir -p "$(dirname "$log")"
    set -m
    chrt --idle 0 nice -n 19 ionice -c 3 "$@" >"$log" 2>&1 </dev/null &
    BACKGROUND_PID=$!
    set +m
}
start_qt_background() {
    echo "== started: Qt for Windows in the background, idle priority (log in $QT_BACKGROUND_LOG)"
    in_background "$QT_BACKGROUND_LOG" bash "$ROOT/scripts/windows.sh" qt
    QT_BACKGROUND_PID=$BACKGROUND_PID
}
# The Wine guest's tree and prefix (make_wine_tree, as in the side-by-side job), when not cached yet,
# the same way: mostly downloads and package installs, which would otherwise wait at the end of the
# run. The Wine stage takes them from the cache, waiting on its lock while they are still being made,
# or makes them itself (with their messages) when this failed.
start_wine_background() {
    echo "== started: the Wine guest's tree and prefix in the background, idle priority (log in $WINE_BACKGROUND_LOG)"
    export ROOT
    export -f make_wine_tree
    in_background "$WINE_BACKGROUND_LOG" bash -c make_wine_tree
    WINE_BACKGROUND_PID=$BACKGROUND_PID
}
# Waits for it before the Windows stage, which then finds it cached (it would wait on the cache's lock
# anyway); a build that failed fails the run with its log.
wait_qt_background() {
    local code=0
    wait "$QT_BACKGROUND_PID" || code=$?
    QT_BACKGROUND_PID=""
    if [ "$code" -ne 0 ]; then
        cat "$QT_BACKGROUND_LOG"
        echo "Qt for Windows: the build in the background failed (status $code), its log above and in $QT_BACKGROUND_LOG"
        return 1
    fi
    echo "== Qt for Windows, built in the background: $(grep -oE 'done in [0-9]+ s$' "$QT_BACKGROUND_LOG" | head -n 1)," \
        "the last $(( $(date +%s) - QT_WAIT_START )) s of it after the Linux stages"
}
stop_background() {
    local pid
    for pid in $QT_BACKGROUND_PID $WINE_BACKGROUND_PID; do kill -- "-$pid" 2>/dev/null || true; done
}

run_in_order() {
    trap 'stage_done; stop_background; rm -rf "$SCRATCH"' EXIT
    # VELMIRA_QT_BACKGROUND=0 keeps the former order: Qt for Windows within the Windows stage, the Wine
    # tree and prefix within the Wine stage.
    if [ "${VELMIRA_QT_BACKGROUND:-1}" != 0 ]; then
        start_qt_background
        start_wine_background
    fi
    plain_build
    kernel_guest
    touch_guest
    sanitizer_build
    fuzzing
    debian_package
    QT_WAIT_START=$(date +%s)
    [ -z "$QT_BACKGROUND_PID" ] || wait_qt_background
    windows_all
    wine_guest
    echo "All test stages passed in $(( $(date +%s) - RUN_START )) s."
}

# --- Side by side -----------------------------------------------------------------------------------------

LOGS="$ROOT/build-logs"
declare -A JOB_PID=()
FAILED=()

# start_job NAME FUNCTION...: runs the functions one after the other in the background, their output in
# LOGS/NAME.log, with runtime and configuration folders of their own (two suites at once must not share
# a lock); the exit status and the seconds go to LOGS/NAME.status.
start_job() {
    local name="$1"
    shift
    echo "== started: $name"
    (
        start=$(date +%s)
        # Not "( ... ) || code=$?": that would switch errexit off inside.
        set +e
        (
            set -e
            scratch_folders "$SCRATCH/$name"
            for step in "$@"; do "$step"; done
        ) > "$LOGS/$name.log" 2>&1 < /dev/null
        echo "$? $(( $(date +%s) - start ))" > "$LOGS/$name.status"
    ) &
    JOB_PID[$name]=$!
}

# wait_job NAME: waits for it; prints its stage times when it passed, its log when it failed. Returns
# its status.
wait_job() {
    local name="$1" code=1 seconds=0
    wait "${JOB_PID[$name]}" 2>/dev/null || true
    unset "JOB_PID[$name]"
    [ -f "$LOGS/$name.status" ] && read -r code seconds < "$LOGS/$name.status"
    if [ "$code" -eq 0 ]; then
        echo "== $name: passed in $seconds s, its stages:"
        grep -E '^== .*: done in [0-9]+ s$|passed in one boot|^fuzz_[a-z_]*: Done' "$LOGS/$name.log" | sed 's/^/   /'
        return 0
    fi
    echo "== $name: FAILED after $seconds s (status $code); its log, $LOGS/$name.log:"
    cat "$LOGS/$name.log"
    echo "== $name: FAILED after $seconds s, log above and in $LOGS/$name.log"
    FAILED+=("$name")
    return 1
}

job_passed() { [ -f "$LOGS/$1.status" ] && [ "$(cut -d' ' -f1 "$LOGS/$1.status")" = 0 ]; }

# Ends what still runs (a run interrupted or failed): each job by its own process group.
stop_jobs() {
    local name
    for name in "${!JOB_PID[@]}"; do
        kill -- "-${JOB_PID[$name]}" 2>/dev/null || kill "${JOB_PID[$name]}" 2>/dev/null || true
    done
}

run_side_by_side() {
    rm -rf "$LOGS"
    mkdir -p "$LOGS"
    # Each job in a process group of its own, so that an interrupted run ends all it started.
    set -m
    trap 'stop_jobs; rm -rf "$SCRATCH"' EXIT
    trap 'exit 130' INT TERM
    local cores half
    cores="$(build_jobs)"
    half=$(( (cores + 1) / 2 ))
    # The two Linux builds share the cores; Qt for Windows, when it is built at all, takes them all,
    # as it outlasts the other builds by far.
    WINDOWS_JOBS="${VELMIRA_JOBS:-$cores}"
    export VELMIRA_JOBS="${VELMIRA_JOBS:-$half}"
    export VELMIRA_QT_JOBS="${VELMIRA_QT_JOBS:-$cores}"
    # Each job with the jobs it needs (all of them passed) and what it runs. The Debian 13 tree of the
    # Wine guest and its Wine prefix are made (downloaded, then Wine run natively) while the builds run.
    # The guests need only a few programs of the plain build, built first; the package check reconfigures
    # the plain build, so it waits for all of it.
    local -A needs=([windows-build]="" [wine-tree]="" [sanitizers]="" [guest-programs]=""
        [plain]="guest-programs" [kernel]="guest-programs" [touch]="guest-programs" [package]="plain"
        [windows]="windows-build" [wine-guest]="guest-programs windows-build wine-tree")
    local -A steps=([windows-build]=windows_build [windows]=windows_tests [wine-tree]=make_wine_tree
        [sanitizers]="sanitizer_build fuzzing" [guest-programs]=guest_programs [plain]=plain_build
        [kernel]=kernel_guest [touch]=touch_guest [package]=debian_package [wine-guest]=wine_guest)
    local pending=(windows-build wine-tree sanitizers guest-programs plain kernel touch windows wine-guest package)
    local name dep ready left
    while [ ${#pending[@]} -gt 0 ] || [ ${#JOB_PID[@]} -gt 0 ]; do
        for name in "${!JOB_PID[@]}"; do
            [ -f "$LOGS/$name.status" ] && { wait_job "$name" || true; }
        done
        left=()
        for name in "${pending[@]}"; do
            ready=1
            for dep in ${needs[$name]}; do
                if [ -f "$LOGS/$dep.status" ] && ! job_passed "$dep"; then
                    ready=0
                    echo "== $name: not started, as $dep did not pass"
                    echo "not-started 0" > "$LOGS/$name.status"
                    break
                fi
                job_passed "$dep" && [ -z "${JOB_PID[$dep]:-}" ] || { ready=2; break; }
            done
            case $ready in
            1) # shellcheck disable=SC2086
               start_job "$name" ${steps[$name]} ;;
            2) left+=("$name") ;;
            esac
        done
        pending=("${left[@]}")
        sleep 1
    done
    trap 'rm -rf "$SCRATCH"' EXIT
    if [ ${#FAILED[@]} -gt 0 ]; then
        echo "Test stages FAILED: ${FAILED[*]} (after $(( $(date +%s) - RUN_START )) s)"
        exit 1
    fi
    echo "All test stages passed in $(( $(date +%s) - RUN_START )) s."
}

make_wine_tree() {
    local tree
    tree="$("$ROOT/tests/kernel/wine-tree.sh")"
    "$ROOT/tests/kernel/wine-prefix.sh" "$tree" > /dev/null
}

parallel="${VELMIRA_PARALLEL:-}"
[ -n "$parallel" ] || { [ "$(nproc 2>/dev/null || echo 2)" -ge 8 ] && parallel=1 || parallel=0; }
if [ "$parallel" = 1 ]; then run_side_by_side; else run_in_order; fi
