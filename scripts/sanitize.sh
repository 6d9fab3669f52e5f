#!/usr/bin/env bash
# Builds kotelix, its tests and the fuzz target with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/, and runs every test there.
# Any sanitizer report, a leak included, ends its process and fails the test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/sanitizer-env.sh
build_sanitized
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
