#!/usr/bin/env bash
# Installs the tools that a fresh Debian machine may lack, and only those:
# the build (cmake, ninja, g++, GoogleTest) and what scripts/check-release.sh
# uses (clang++, clang-format, the Debian package tools, the roff formatters,
# the shell script linter, python3 for the include check),
# the leak check (valgrind) and the sanitized and fuzz builds (clang's runtimes).
set -euo pipefail
need=()
# want PROBE PACKAGE: PACKAGE is needed when PROBE, a command or an absolute
# file name, is missing.
want() {
  local probe=$1 package=$2
  if [[ $probe == /* ]]; then
    [ -e "$probe" ] || need+=("$package")
  else
    command -v "$probe" >/dev/null || need+=("$package")
  fi
}
want cmake cmake
want ninja ninja-build
want g++ g++
want /usr/include/gtest/gtest.h libgtest-dev
want clang++ clang
want clang-format clang-format
want dpkg-deb dpkg
want dpkg-shlibdeps dpkg-dev
want file file
want groff groff-base
want mandoc mandoc
want man man-db
want shellcheck shellcheck
want python3 python3
# The leak check of the tool.
want valgrind valgrind
# The sanitized build and the fuzzer: clang 14 with its runtime libraries.
compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
