#!/usr/bin/env bash
# Builds Velmira Calibration with its tests and runs the whole suite twice: a plain build in build/ and an
# AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/. Non-zero exit on any failure or
# sanitizer report.
source "$(dirname "$0")/setup.sh"

ensure_packages "${VELMIRA_PACKAGES[@]}" "${VELMIRA_TEST_PACKAGES[@]}"

# The tests bring their own screens (offscreen platform) and temporary folders; keep them away from
# the real session's runtime folder too.
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

echo "== Plain build"
build_project "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_WERROR=ON
ctest --test-dir "$ROOT/build" --output-on-failure -j "$(build_jobs)"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
build_project "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVELMIRA_WERROR=ON -DVELMIRA_SANITIZE=ON \
    -DCMAKE_CXX_COMPILER=clang++
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$(build_jobs)"

echo "== Fuzzing (bounded)"
build_project "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
FUZZ_SECONDS="${VELMIRA_FUZZ_SECONDS:-30}"
for target in report_descriptor uevent; do
    work="$(mktemp -d)"
    # New inputs go to the scratch folder; the seeds in the repo stay as they are.
    (cd "$work" && "$ROOT/build-fuzz/bin/fuzz_$target" "$work" "$ROOT/fuzz/corpus/$target" \
        -max_total_time="$FUZZ_SECONDS" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1) \
        > "$work/log" 2>&1 || { tail -n 60 "$work/log"; echo "fuzz_$target failed: see above"; exit 1; }
    echo "fuzz_$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/log")"
    rm -rf "$work"
done
echo "All test stages passed."
