#!/usr/bin/env bash
# Builds kotelix and every test from this checkout and runs them all, stage
# by stage, each under its own heading:
#   tests      the ordinary build in build-test/, with ctest;
#   release    scripts/check-release.sh on that build: format, manual page,
#              install, Debian package with lintian, clang++ build;
#   windows    scripts/check-windows.sh: kotelix.exe and its zip, run under
#              Wine against the Linux build on every corpus input;
#   sanitize   scripts/sanitize.sh: every test under the sanitizers;
#   fuzz-run, fuzz-line-reader
#              a minute of fuzzing whole runs, a little of the line reader;
#              their chatter goes to a log shown only when they fail.
# The first stage that fails ends the script with one line naming it.
# build-test/ is this script's own: no other command of the README builds
# there, and every option that decides what is built is set here, so ctest
# never runs test binaries left from other sources or other options.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build="build-test"
logs=$build/logs
passed=0

# stage NAME [--log] COMMAND...: runs one stage under its heading. With
# --log its output goes to $logs/NAME.log, printed only when it fails.
stage() {
    local name=$1 log="" started=$SECONDS
    shift
    echo
    echo "=== test.sh: $name ==="
    if [ "$1" = --log ]; then
        shift
        mkdir -p "$logs"
        log=$logs/$name.log
        echo "(output in $log)"
    fi
    if [ -n "$log" ]; then
        "$@" >"$log" 2>&1
    else
        "$@"
    fi
    local status=$?
    if [ $status -ne 0 ]; then
        if [ -n "$log" ]; then
            echo "--- $log:"
            cat "$log"
        fi
        echo "test.sh: stage $name failed; $passed passed, 1 failed"
        exit 1
    fi
    passed=$((passed + 1))
    echo "test.sh: $name passed in $((SECONDS - started)) s"
}

ordinary_tests() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOTELIX_WERROR=ON \
        -DKOTELIX_TESTS=ON -DKOTELIX_FUZZ=OFF -DKOTELIX_SANITIZE=OFF &&
        cmake --build "$build" &&
        ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}

stage tools bash scripts/install-deps.sh
stage tests ordinary_tests
stage release bash scripts/check-release.sh "$build"
stage windows bash scripts/check-windows.sh "$build/kotelix" "$build-windows"
stage sanitize bash scripts/sanitize.sh
stage fuzz-run --log bash scripts/fuzz.sh 60 1 run
stage fuzz-line-reader --log bash scripts/fuzz.sh 20 1 line_reader
echo
echo "test.sh: $passed passed, 0 failed"
