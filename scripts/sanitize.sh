#!/usr/bin/env bash
# Builds kotelix and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test: once with clang (with the
# fuzz target) in build/sanitize/, once with g++ in build/sanitize-gcc/, since
# the two compilers' sanitizers catch different faults. Then with
# ThreadSanitizer (clang, build/sanitize-tsan/), every run of the tool on four
# threads unless a test asks otherwise, and every test but the case table on
# one thread (Cases/EndToEnd.*): those runs ask for one thread and start no
# other, so ThreadSanitizer has nothing to watch there, and the same cases
# run on four threads in Cases/EndToEndOnThreads.*. Any sanitizer report, a
# leak or a race included, ends its process and fails the test. The last line
# sums up the three runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/sanitizer-env.sh
source scripts/ctest-summary.sh
build_sanitized clang++ build/sanitize ON
run_ctest build/sanitize
clang_summary=$ctest_summary
build_sanitized g++ build/sanitize-gcc OFF
# g++'s fake stack frames, where its AddressSanitizer moves locals to catch a
# use after return, are not aligned as the chunk runner's counters (64 bytes,
# a cache line each) ask, and its UndefinedBehaviorSanitizer then reports
# every run as misaligned: that check is clang's alone.
ASAN_OPTIONS=${ASAN_OPTIONS/detect_stack_use_after_return=1/detect_stack_use_after_return=0} \
    run_ctest build/sanitize-gcc
gcc_summary=$ctest_summary
build_sanitized clang++ build/sanitize-tsan OFF thread
KOTELIX_THREADS=4 run_ctest build/sanitize-tsan -E '^Cases/EndToEnd\.'
echo "sanitize.sh: clang: ${clang_summary#*: }; g++: ${gcc_summary#*: };" \
    "threads: ${ctest_summary#*: }"
