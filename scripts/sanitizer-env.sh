# shellcheck shell=bash
# Sourced by the scripts that build or run sanitized code: every sanitizer
# report is fatal, a leak included.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# build_sanitized COMPILER FOLDER FUZZ [SANITIZE]: configures and builds the
# tool, the tests and (FUZZ ON, clang only) the fuzz target in FOLDER with
# AddressSanitizer and UndefinedBehaviorSanitizer, or with SANITIZE as
# KOTELIX_SANITIZE takes it (thread: ThreadSanitizer).
build_sanitized() {
    cmake -S . -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOTELIX_WERROR=ON -DKOTELIX_TESTS=ON \
        -DCMAKE_CXX_COMPILER="$1" -DKOTELIX_SANITIZE="${4:-ON}" -DKOTELIX_FUZZ="$3"
    cmake --build "$2"
}
