#!/usr/bin/env bash
# Builds kotelix and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test: once with clang (with the
# fuzz target) in build-sanitize/, once with g++ in build-sanitize-gcc/, since
# the two compilers' sanitizers catch different faults. Any sanitizer report,
# a leak included, ends its process and fails the test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/sanitizer-env.sh
build_sanitized clang++ build-sanitize ON
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
build_sanitized g++ build-sanitize-gcc OFF
ctest --test-dir build-sanitize-gcc --output-on-failure -j "$(nproc)"
