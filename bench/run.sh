#!/usr/bin/env bash
# Runs the benchmarks: every bench/*.py (Python on the test harness: real servers, the CGI
# program under lighttpd or run directly) and every program built from bench/*.cpp.
# Results are printed, and each script may write files under BUILD/bench-results.
# Benchmarks only measure; they never fail on a figure.
#   bench/run.sh [BUILD_DIR]      (make bench builds with -DQP_BENCH=ON first)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
export QP_BIN="$build/quillpad" QP_WHERE_BIN="$build/qpwhere" QP_BUILD_DIR="$build"
export QP_SOURCE_DIR="$root" QP_BENCH_RESULTS="$build/bench-results"
export PYTHONPATH="$root/tests/integration" PYTHONDONTWRITEBYTECODE=1
mkdir -p "$QP_BENCH_RESULTS"
ran=0
for py in "$root"/bench/*.py; do
    [ -e "$py" ] || continue
    case "$(basename "$py")" in _*) continue ;; esac  # shared helpers, not benchmarks
    echo "=== $(basename "$py")"
    /usr/bin/python3 "$py"
    ran=$((ran + 1))
done
for exe in "$build"/bench/bench_*; do
    [ -x "$exe" ] || continue
    echo "=== $(basename "$exe")"
    "$exe"
    ran=$((ran + 1))
done
echo "bench: $ran benchmark(s) run; results in $QP_BENCH_RESULTS"
