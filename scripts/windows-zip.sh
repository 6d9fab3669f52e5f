#!/usr/bin/env bash
# Cross-compiles kotelix.exe with mingw-w64 and packs it, with the licence,
# the manual as text and the examples, into
# BUILD_DIR/kotelix-VERSION-windows-x86_64.zip; prints the zip's path.
# Usage: scripts/windows-zip.sh [BUILD_DIR, default build/windows]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
bash scripts/install-deps.sh windows >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKOTELIX_TESTS=OFF -DKOTELIX_FUZZ=OFF -DKOTELIX_SANITIZE=OFF \
    -DKOTELIX_WERROR=ON >&2
cmake --build "$build" >&2
(cd "$build" && cpack -G ZIP >&2)
ls "$(realpath "$build")"/kotelix-*-windows-x86_64.zip
