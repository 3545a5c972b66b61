#!/usr/bin/env bash
# Builds Velmira Calibration with its tests and runs the whole suite twice, a plain build in build/ (then
# the program from it in QEMU guests: against virtual frames, and calibrated with real touches) and an
# AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, whose fuzz targets then run for a
# bounded time, builds the Debian package and tries it on a clean Debian 12 system
# (scripts/check-package.sh), the Windows build with its suites under Wine (scripts/windows.sh), and last
# that Windows build under Wine 10 in QEMU against a USB frame (tests/kernel/run-wine-tests.sh).
# Non-zero exit on any failure, sanitizer report or fuzzer finding.
source "$(dirname "$0")/setup.sh"

# Everything the stages below install, in one go: a fresh machine updates apt's lists once.
ensure_packages "${VELMIRA_PACKAGES[@]}" "${VELMIRA_TEST_PACKAGES[@]}" "${VELMIRA_DEB_PACKAGES[@]}" \
    "${VELMIRA_DEB_CHECK_PACKAGES[@]}" "${VELMIRA_WINDOWS_PACKAGES[@]}"

# The tests bring their own screens (offscreen platform) and temporary folders. As a second line of
# defence, the runtime and configuration folders of the whole run point into a scratch folder too, so
# no test can reach the real session's lock, /etc/xdg or the home configuration.
SCRATCH="$(mktemp -d)"
trap 'stage_done; rm -rf "$SCRATCH"' EXIT
RUN_START=$(date +%s)
export XDG_RUNTIME_DIR="$SCRATCH/runtime" XDG_CONFIG_HOME="$SCRATCH/config" XDG_CONFIG_DIRS="$SCRATCH/xdg"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

stage "Plain build and tests"
build_project "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_WERROR=ON
ctest --test-dir "$ROOT/build" --output-on-failure -j "$(build_jobs)"

stage "Kernel: the program against virtual frames on Debian's kernel in QEMU"
"$ROOT/tests/kernel/run-kernel-tests.sh" "$ROOT/build"

stage "Touch: calibrations with real touches through the kernel, udev, Xorg and Qt in QEMU"
"$ROOT/tests/kernel/run-touch-tests.sh" "$ROOT/build"

# One sanitizer tree serves the suite and the fuzz targets: libFuzzer's coverage hooks ride along in the
# tests' binaries, and the fuzz targets get both sanitizers.
stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
build_project "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVELMIRA_WERROR=ON -DVELMIRA_SANITIZE=ON \
    -DVELMIRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$(build_jobs)"

stage "Fuzzing (bounded)"
FUZZ_SECONDS="${VELMIRA_FUZZ_SECONDS:-30}"
for target in report_descriptor uevent; do
    work="$(mktemp -d)"
    # New inputs go to the scratch folder; the seeds in the repo stay as they are.
    (cd "$work" && "$ROOT/build-asan/bin/fuzz_$target" "$work" "$ROOT/fuzz/corpus/$target" \
        -max_total_time="$FUZZ_SECONDS" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1) \
        > "$work/log" 2>&1 || { tail -n 60 "$work/log"; echo "fuzz_$target failed: see above"; exit 1; }
    echo "fuzz_$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/log")"
    rm -rf "$work"
done
stage "Debian package on a clean Debian 12 system"
"$ROOT/scripts/check-package.sh"

stage_done

# Last, the longest on a fresh machine: the Windows program, its suites under Wine and its zip. Qt for
# Windows is built once and cached outside the checkout.
bash "$ROOT/scripts/windows.sh"

# The Windows build under Wine 10 against a USB gadget frame on a real kernel: needs both builds.
stage "Windows build under Wine 10 in QEMU, against a USB gadget frame"
"$ROOT/tests/kernel/run-wine-tests.sh" "$ROOT/build" "$ROOT/build-win/guest-files"
stage_done
echo "All test stages passed in $(( $(date +%s) - RUN_START )) s."
