#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan)
# and runs each for a number of seconds, one after the other, printing
#   fuzz NAME: E execs, C coverage, ok
# or, in place of "ok", crash / leak / timeout / oom and the reproducer's path.
# Exit status 1 when any target failed.
#   scripts/fuzz.sh BUILD_DIR SECONDS [NAME...]     (no names: every target)
# Each target's corpus grows in BUILD_DIR/fuzz-corpus/NAME (kept between runs);
# it starts from fuzz/corpus/NAME and, when the shared mail corpus is there
# ($QP_CORPUS_DIR, default /work/shared/corpus), from its messages, dates,
# encoded words and hostile HTML too. Reproducers go to BUILD_DIR/fuzz-artifacts/NAME/,
# each run's output to BUILD_DIR/fuzz-logs/NAME.log, figures to BUILD_DIR/fuzz-summary.tsv.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; secs=${2:?seconds}; shift 2
jobs=${JOBS:-2}
corpus_dir=${QP_CORPUS_DIR:-/work/shared/corpus}

# -O1 with line tables: quick to build, fast enough to fuzz, readable stacks.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQP_FUZZ=ON -DQP_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELEASE="-O1 -gline-tables-only" \
      >/dev/null || exit 1
nice cmake --build "$build" -j"$jobs" --target fuzz_targets || exit 1

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for src in fuzz/*_fuzz.cpp; do n=$(basename "$src" _fuzz.cpp); names+=("$n"); done
fi

# Seeds from the shared corpus, made into one file per case under
# BUILD_DIR/fuzz-seeds/NAME; prints the directories to add for a target.
shared_seeds() {  # NAME
    local name=$1 out=$build/fuzz-seeds/$1
    [ -d "$corpus_dir" ] || return 0
    case $name in
        mime|part|item)
            [ -d "$corpus_dir/messages" ] && echo "$corpus_dir/messages" ;;
        html)
            [ -d "$corpus_dir/xss" ] && echo "$corpus_dir/xss" ;;
        date|rfc2047)
            local src
            if [ $name = date ]; then src=$corpus_dir/dates/date_vectors.jsonl; key=input
            else src=$corpus_dir/headers/rfc2047_vectors.jsonl; key=input; fi
            [ -f "$src" ] || return 0
            if [ ! -d "$out" ]; then
                mkdir -p "$out"
                python3 - "$src" "$out" <<'PY'
import json, sys, os
src, out = sys.argv[1], sys.argv[2]
for i, line in enumerate(open(src, encoding="utf-8", errors="surrogateescape")):
    try:
        rec = json.loads(line)
    except ValueError:
        continue
    text = next((rec[k] for k in ("input", "raw", "header", "date", "value") if isinstance(rec.get(k), str)), None)
    if text is not None:
        with open(os.path.join(out, "s%04d" % i), "wb") as f:
            f.write(text.encode("utf-8", "surrogateescape"))
PY
            fi
            echo "$out" ;;
    esac
}

summary=$build/fuzz-summary.tsv
printf 'target\texecs\tcoverage\texecs_per_s\tresult\n' >"$summary"
failed=0
for name in "${names[@]}"; do
    bin=$build/fuzz/fuzz_$name
    if [ ! -x "$bin" ]; then echo "fuzz $name: no such target"; failed=1; continue; fi
    work=$build/fuzz-corpus/$name art=$build/fuzz-artifacts/$name
    log=$build/fuzz-logs/$name.log
    mkdir -p "$work" "$art" "$(dirname "$log")"
    # Inputs up to 64 KB (FUZZ_MAX_LEN): the shared corpus holds far larger
    # files, and every parser's bounds are met well below that. HTML is parsed
    # whole at every input, so it gets 16 KB, or it would run a few inputs a second.
    max_len=${FUZZ_MAX_LEN:-65536}
    [ "$name" = html ] && max_len=${FUZZ_MAX_LEN:-16384}
    opts=(-max_total_time="$secs" -print_final_stats=1 -timeout=25 -rss_limit_mb=2048
          -max_len="$max_len" -artifact_prefix="$art/")
    [ -f "fuzz/dict/$name.dict" ] && opts+=(-dict="fuzz/dict/$name.dict")
    mapfile -t extra < <(shared_seeds "$name")
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        nice "$bin" "${opts[@]}" "$work" "fuzz/corpus/$name" "${extra[@]}" >"$log" 2>&1
    rc=$?
    execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
    rate=$(grep -oE 'stat::average_exec_per_sec: +[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
    [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    if [ $rc -eq 0 ]; then
        result=ok
    else
        failed=1
        if grep -q 'ERROR: LeakSanitizer' "$log"; then result=leak
        elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then result=timeout
        elif grep -qE 'ERROR: libFuzzer: (out-of-memory|malloc limit)' "$log"; then result=oom
        else result=crash; fi
        repro=$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -1 | sed 's/^Test unit written to //')
        result="$result ${repro:-(no reproducer written; see $log)}"
    fi
    echo "fuzz $name: ${execs:-0} execs, ${cov:-0} coverage, $result"
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "${execs:-0}" "${cov:-0}" "${rate:-0}" "$result" >>"$summary"
done
exit $failed
