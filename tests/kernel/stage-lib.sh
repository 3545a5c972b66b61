# stage-lib.sh: what the QEMU stages (run-kernel-tests.sh, run-touch-tests.sh, run-wine-tests.sh) have in
# common, sourced by them: one boot of the guest, judged by the check lines it printed.

# boot_stage LOG BOOT-GUEST-ARGUMENTS...: boots the guest (boot-guest.sh) with these arguments, its
# console in LOG; sets STAGE_CODE to the guest's status and STAGE_ELAPSED to the seconds it took.
boot_stage() {
    local log="$1" start
    shift
    start=$(date +%s)
    STAGE_CODE=0
    "$(dirname "${BASH_SOURCE[0]}")/boot-guest.sh" "$@" > "$log" 2>&1 || STAGE_CODE=$?
    STAGE_ELAPSED=$(( $(date +%s) - start ))
}

# guest_cpus WANTED: the virtual CPUs of a guest, WANTED or the cores this process may use, whichever
# is fewer (at least one). Each virtual CPU is a host thread under TCG: on two cores a guest of four
# took the touch stage 355 s, one of two 269 s.
guest_cpus() {
    local cores
    cores="$(nproc 2>/dev/null || echo 1)"
    echo "${VELMIRA_GUEST_CPUS:-$(( cores < $1 ? cores : $1 ))}"
}

# judge_stage NAME LOG CODE ELAPSED EXPECTED...: passes (silently) only when the guest ended with status
# 0, printed "check ok|..." for every EXPECTED check in that order and no other check line, and got to
# the end ("checks-done"). Anything else prints the guest's console and the difference of the expected
# and reported checks, and returns 1.
judge_stage() {
    local name="$1" log="$2" code="$3" elapsed="$4"
    shift 4
    local expected reported
    expected="$(printf 'check ok|%s\n' "$@")"
    reported="$(grep '^check ' "$log" || true)"
    if [ "$code" -eq 0 ] && [ "$reported" == "$expected" ] && grep -qx 'checks-done' "$log"; then
        return 0
    fi
    cat "$log"
    echo
    echo "$name tests FAILED (guest status $code, $elapsed s): expected and reported checks differ:"
    diff <(echo "$expected") <(echo "$reported") || true
    grep -qx 'checks-done' "$log" || echo "the guest did not reach the end of its checks"
    return 1
}

# guest_kernel LOG: the release of the kernel the guest booted.
guest_kernel() { grep -o 'kernel [^ ]* up' "$1" | cut -d' ' -f2; }
