#!/usr/bin/env bash
# Builds kotelix and every test, runs them all, then checks what kotelix ships
# (format, manual page, install, Debian package, clang++ build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOTELIX_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
bash scripts/check-release.sh build
