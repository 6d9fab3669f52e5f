#!/usr/bin/env bash
# Builds kotelix, and the compressed manual page that installing it and its
# Debian package take, then runs it on the shipped example, printing what it
# wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOTELIX_TESTS=OFF >/dev/null
cmake --build build --target kotelix kotelix_debian_files
./build/kotelix examples/emp_dept.txt build/emp_dept.out.txt
echo "--- build/kotelix joined examples/emp_dept.txt into build/emp_dept.out.txt (CR LF line ends):"
tr -d '\r' < build/emp_dept.out.txt
