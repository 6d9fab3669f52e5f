#!/usr/bin/env bash
# Fuzzes the tool under the sanitizers (see fuzz/CMakeLists.txt).
# Usage: bash scripts/fuzz.sh [seconds, default 60] [parallel jobs, default 1]
#                             [target: run (default) or line_reader]
# Any crash, sanitizer report, leak, failed check or input slower than a
# second stops it with a failure (a slow input with the calls it was in);
# the runs write to a folder in memory (fuzz/fuzz_support.h), so that no
# input waits on a busy disk; the input is saved in
# build/sanitize/fuzz-work/TARGET/artifacts/ and belongs in
# fuzz/regressions/TARGET/ once the fault is fixed. The fuzzer's own output
# goes to build/sanitize/fuzz-work/TARGET/log, printed when it fails; a run
# that passes ends with one line.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
target=${3:-run}
bash scripts/install-deps.sh
source scripts/sanitizer-env.sh
build_sanitized clang++ build/sanitize ON >/dev/null
work=build/sanitize/fuzz-work/$target
mkdir -p "$work/corpus" "$work/artifacts"
timeout=1
args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=8192
      -close_fd_mask=1 -dict=fuzz/kotelix.dict -artifact_prefix="$work/artifacts/"
      -print_final_stats=1)
[ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
# New inputs go to the first folder; the seeds, written by the build from the
# end-to-end case table and the examples, are only read.
if ! "build/sanitize/fuzz/fuzz_$target" "${args[@]}" "$work/corpus" \
    build/sanitize/tests/seed_corpus >"$work/log" 2>&1; then
    cat "$work/log"
    if grep -q "ERROR: libFuzzer: timeout" "$work/log"; then
        # The stack that libFuzzer printed at the alarm: the call the input
        # was waiting in when its second ran out.
        echo "fuzz.sh: $target: an input ran past ${timeout} s; it was waiting in:"
        sed -n '/ERROR: libFuzzer: timeout/,/SUMMARY: libFuzzer: timeout/p' "$work/log" |
            grep -m 8 '^ *#[0-9]' || echo "  (no stack printed)"
    fi
    echo "fuzz.sh: $target failed; the input is in $work/artifacts/"
    exit 1
fi
# One job prints its final stats; with several, the parent's last progress
# line counts the runs of them all.
runs=$(sed -n 's/^stat::number_of_executed_\(runs\|units\): *//p' "$work/log" | tail -n 1)
[ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9][0-9]*\): .*/\1/p' "$work/log" | tail -n 1)
echo "fuzz.sh: $target fuzzed for $seconds s on $jobs job(s), ${runs:-?} runs, no fault" \
    "($(find "$work/corpus" -type f | wc -l) inputs in $work/corpus)"
