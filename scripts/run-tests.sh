#!/usr/bin/env bash
# Runs the test suites of `make test` and sums them up:
#   1. the unit tests of the sanitizer build (AddressSanitizer + UBSan), and the integration
#      tests labelled "sanitized" (hostile requests and mail against the sanitizer build)
#   2. every test of the normal build (unit, integration against real servers, browser)
# Both phases always run; the exit status is non-zero when either had a failure.
#   scripts/run-tests.sh BUILD_DIR ASAN_BUILD_DIR [JOBS]
set -uo pipefail
build=${1:?build dir}; asan=${2:?sanitizer build dir}; jobs=${3:-2}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

total_pass=0; total_fail=0; status=0
run_phase() {  # TITLE DIR CTEST-ARGS...
    local title=$1 dir=$2; shift 2
    local log; log=$(mktemp /tmp/qp-ctest.XXXXXX)
    echo "=== $title ($dir)"
    (cd "$dir" && ctest --no-tests=error --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    # "100% tests passed, 0 tests failed out of 57"
    local line; line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -n "$line" ]; then
        local failed total
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        total_pass=$((total_pass + total - failed)); total_fail=$((total_fail + failed))
    elif [ "$rc" -ne 0 ]; then
        total_fail=$((total_fail + 1))
    fi
    [ "$rc" -eq 0 ] || status=1
    rm -f "$log"
}

run_phase "unit and hostile-request tests under AddressSanitizer and UBSan" "$asan" -L '^(unit|sanitized)$'
run_phase "all tests" "$build" --timeout 900
echo
echo "tests: $total_pass passed, $total_fail failed"
exit $status
