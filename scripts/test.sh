#!/usr/bin/env bash
# Builds kotelix and every test from this checkout and runs them all, stage
# by stage:
#   tools      scripts/install-deps.sh installs what is missing;
#   tests      the ordinary build in build/test/, with ctest;
#   release    scripts/check-release.sh on that build: format, manual page,
#              install, Debian package with lintian, clang++ build;
#   python     scripts/python.sh: the Python module installed by pip in a
#              venv of Debian's python3, its tests (pytest) and its example;
#   windows    scripts/check-windows.sh: kotelix.exe and its zip, run under
#              Wine against the Linux build on every corpus input;
#   sanitize   scripts/sanitize.sh: every test under AddressSanitizer, those
#              that start threads under ThreadSanitizer;
#   fuzz-run, fuzz-line-reader
#              40 s of fuzzing whole runs, 15 s of the line reader.
# Each stage prints its heading, the last line of what it said (its own
# account) and how long it took; everything else goes to build/logs/NAME.log,
# which is printed when the stage fails. The first stage that fails ends the
# script with one line naming it.
# Every build folder lives under build/, so `rm -rf build` clears them all.
# build/test/ is this script's own: no command of the README builds there,
# and every option that decides what is built is set here, so ctest never
# runs test binaries left from other sources or other options.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source scripts/ctest-summary.sh
build=build/test
logs=build/logs
passed=0
mkdir -p "$logs"

# stage NAME COMMAND...: runs one stage, its output in $logs/NAME.log.
stage() {
    local name=$1 log=$logs/$1.log started=$SECONDS
    shift
    echo "=== test.sh: $name ==="
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "test.sh: stage $name failed (its log: $log); $passed passed, 1 failed"
        exit 1
    fi
    passed=$((passed + 1))
    # The last line is the stage's own account of what it did.
    [ -s "$log" ] && tail -n 1 "$log"
    echo "test.sh: $name passed in $((SECONDS - started)) s"
}

ordinary_tests() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOTELIX_WERROR=ON \
        -DKOTELIX_TESTS=ON -DKOTELIX_FUZZ=OFF -DKOTELIX_SANITIZE=OFF &&
        cmake --build "$build" &&
        run_ctest "$build"
}

stage tools bash scripts/install-deps.sh
stage tests ordinary_tests
stage release bash scripts/check-release.sh "$build"
stage python bash scripts/python.sh "$build"
stage windows bash scripts/check-windows.sh "$build/kotelix" build/windows
stage sanitize bash scripts/sanitize.sh
stage fuzz-run bash scripts/fuzz.sh 40 1 run
stage fuzz-line-reader bash scripts/fuzz.sh 15 1 line_reader
echo "test.sh: $passed passed, 0 failed"
