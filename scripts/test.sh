#!/usr/bin/env bash
# Builds kotelix and every test, and runs them all: first the ordinary build,
# then what kotelix ships (format, manual page, install, Debian package,
# clang++ build), then everything again under the sanitizers, then a minute of
# fuzzing whole runs and a little of fuzzing the line reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOTELIX_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
bash scripts/check-release.sh build
bash scripts/sanitize.sh
bash scripts/fuzz.sh 60 1 run
bash scripts/fuzz.sh 20 1 line_reader
# Reached only when every stage above passed (set -e ends the script at the
# first failure): the ordinary tests, the release checks, the sanitized tests,
# and the two fuzz runs.
echo "test.sh: 5 passed, 0 failed"
