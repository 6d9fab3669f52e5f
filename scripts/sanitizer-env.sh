# Sourced by the scripts that build or run sanitized code: picks the compiler
# and makes every sanitizer report fatal.
if command -v clang++ >/dev/null; then
  SANITIZE_CXX=clang++
  SANITIZE_FUZZ=ON  # libFuzzer comes with clang
else
  SANITIZE_CXX=g++
  SANITIZE_FUZZ=OFF
fi
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="report_objects=1"

# Configures and builds everything sanitized in build-sanitize/.
build_sanitized() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOTELIX_WERROR=ON \
    -DCMAKE_CXX_COMPILER="$SANITIZE_CXX" -DKOTELIX_SANITIZE=ON -DKOTELIX_FUZZ="$SANITIZE_FUZZ"
  cmake --build build-sanitize
}
