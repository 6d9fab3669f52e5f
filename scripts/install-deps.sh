#!/usr/bin/env bash
# Installs the tools that a fresh Debian machine may lack, and only those.
# Usage: scripts/install-deps.sh [GROUP...], the groups being
#   build    building and running the tool: cmake, ninja, g++;
#   package  building the Debian package with cpack: dpkg-dev (its
#            dpkg-shlibdeps) and file;
#   python   the Python module (Debian's /usr/bin/python3 and its packages:
#            pybind11, pandas with numpy, pytest, venv, pip, setuptools,
#            the headers to build against; pkg-config for the library's
#            release check);
#   windows  cross-compiling kotelix.exe (mingw-w64, posix threads), packing
#            its zip (groff renders the manual) and running it (Wine);
#   all      (the default) everything scripts/test.sh runs: the build and
#            GoogleTest, what scripts/check-release.sh uses (clang++,
#            clang-format, the Debian package tools, lintian, the roff
#            formatters, shellcheck, python3 for the include check), the
#            leak check (valgrind), sqlite3 for the CSV tests, the sanitized
#            and fuzz builds (clang's runtimes), the python and the windows
#            groups.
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

want_build() {
  want cmake cmake
  want ninja ninja-build
  want g++ g++
}

want_package() {
  want_build
  want dpkg-deb dpkg
  want dpkg-shlibdeps dpkg-dev
  want file file
}

want_python() {
  want_build
  want pkg-config pkg-config
  want /usr/bin/python3 python3
  want /usr/lib/cmake/pybind11/pybind11Config.cmake python3-pybind11
  want /usr/lib/python3/dist-packages/pandas python3-pandas
  want /usr/lib/python3/dist-packages/numpy python3-numpy
  want /usr/lib/python3/dist-packages/pytest python3-pytest
  want /usr/lib/python3/dist-packages/setuptools python3-setuptools
  want /usr/lib/python3/dist-packages/pip python3-pip
  compgen -G "/usr/lib/python3.*/ensurepip" >/dev/null || need+=(python3-venv)
  compgen -G "/usr/include/python3.*/Python.h" >/dev/null || need+=(python3-dev)
}

want_windows() {
  want_build
  want x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  want groff groff-base
  want wine wine
  want /usr/lib/wine/wine64 wine64
}

want_all() {
  want_build
  want /usr/include/gtest/gtest.h libgtest-dev
  want clang++ clang
  want clang-format clang-format
  want_package
  want lintian lintian
  want groff groff-base
  want mandoc mandoc
  want man man-db
  want shellcheck shellcheck
  want python3 python3
  # The leak check of the tool.
  want valgrind valgrind
  # The join of imported CSV files against sqlite3's (skipped without it).
  want sqlite3 sqlite3
  # The sanitized build and the fuzzer: clang 14 with its runtime libraries.
  compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null ||
    need+=(libclang-rt-14-dev)
  want_python
  want_windows
}

[ $# -gt 0 ] || set -- all
for group in "$@"; do
  case $group in
    build | package | python | windows | all) "want_$group" ;;
    *) echo "install-deps.sh: unknown group '$group' (build, package, python, windows, all)" >&2; exit 2 ;;
  esac
done
# Another package manager at work (unattended upgrades, a second install)
# holds apt's locks for a while: wait for it, up to this many seconds,
# instead of failing at once.
lock_wait=300
# Whether some process holds a lock on file $1. apt takes fcntl locks, which
# flock(1) neither sees nor waits for; /proc/locks lists every kind, by inode.
held() {
  local inode
  inode=$(stat -c %i "$1" 2>/dev/null) || return 1
  grep -q ":$inode " /proc/locks 2>/dev/null
}
# wait_for_locks FILE...: waits until no process holds a lock on any FILE,
# saying so once on descriptor 3 (the console); fails after lock_wait
# seconds.
wait_for_locks() {
  local file waited=0
  for file in "$@"; do
    while held "$file"; do
      if [ $waited -ge $lock_wait ]; then
        echo "install-deps.sh: $file is still locked after $lock_wait s" >&2
        return 1
      fi
      [ $waited -gt 0 ] ||
        echo "install-deps.sh: waiting for another package manager ($file)" >&3
      sleep 1
      waited=$((waited + 1))
    done
  done
}
# Says what it installs, before and after; apt's own output goes to a log,
# shown only when installing fails. It waits for the locks of apt-get update
# and install; apt-get install also waits for dpkg's lock itself
# (DPkg::Lock::Timeout), which closes the gap between the wait and the run.
if [ ${#need[@]} -gt 0 ]; then
  mapfile -t need < <(printf '%s\n' "${need[@]}" | sort -u)
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  log=$(mktemp /tmp/kotelix-install-deps-XXXXXX)
  trap 'rm -f "$log"' EXIT
  echo "install-deps.sh: installing ${need[*]}"
  exec 3>&1
  if ! {
    wait_for_locks /var/lib/apt/lists/lock /var/cache/apt/archives/lock &&
      $sudo apt-get update -qq &&
      wait_for_locks /var/lib/dpkg/lock-frontend /var/cache/apt/archives/lock &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
        -o DPkg::Lock::Timeout=$lock_wait "${need[@]}"
  } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps.sh: installing ${need[*]} failed" >&2
    exit 1
  fi
  echo "install-deps.sh: installed ${need[*]}"
fi
