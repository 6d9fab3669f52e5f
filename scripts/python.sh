#!/usr/bin/env bash
# The Python module as its users install it: a venv made by Debian's
# /usr/bin/python3 (not any other python3 on the PATH, which would not see
# Debian's pybind11, pandas and pytest) that sees the system's packages,
# `pip install --no-build-isolation ./python` into it, offline, then its
# tests against the command of BUILD_DIR and the example script.
# Usage: scripts/python.sh [BUILD_DIR, default build/test]
#        (a built tree holding the kotelix command)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/test}")/kotelix
venv=build/python-venv
[ -x "$tool" ] || { echo "python.sh: no $tool: build it first" >&2; exit 1; }
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
# The module's build stays in build/ with the rest (pip builds in the tree).
"$venv/bin/pip" install --no-build-isolation --no-index ./python
rm -rf python/build python/*.egg-info
scratch=$(mktemp -d /tmp/kotelix-python-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && KOTELIX="$tool" "$OLDPWD/$venv/bin/python" -m pytest -q -p no:cacheprovider \
    "$OLDPWD/python/tests")
(cd "$scratch" && "$OLDPWD/$venv/bin/python" "$OLDPWD/examples/python/orders.py" >example.log)
"$tool" --check "$scratch/orders_by_city.txt" >/dev/null
echo "python.sh: module installed in $venv, its tests and the example passed"
