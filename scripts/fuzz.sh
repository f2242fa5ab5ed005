#!/usr/bin/env bash
# Runs every fuzz target (or those named after the time) for SECONDS each, one after the
# other, on its seed corpus in fuzz/corpus/<target>/. What a target finds beyond the corpus
# goes to build/fuzz/found/<target>/, a crashing input with it; the committed corpus is left
# as it is. Prints, for each target, the executions and the seconds it ran clean.
#   scripts/fuzz.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
    exit 2
fi
seconds=$1
shift

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(ls fuzz/corpus)
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for target in "${targets[@]}"; do
    found=build/fuzz/found/$target
    log=build/fuzz/found/$target.log
    mkdir -p "$found"
    status=clean
    build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$found/" \
        "$found" "fuzz/corpus/$target" >"$log" 2>&1 || status="FAILED (see $log)"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    printf '%-18s %s: %s executions in %s s\n' "$target" "$status" "${runs:-?}" "${took:-?}"
    [ "$status" = clean ] || failed=1
done
exit "$failed"
