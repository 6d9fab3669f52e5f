#!/bin/sh
# Runs the tool under valgrind on the shipped example and on an input it
# refuses: any memory error, and any block not freed at exit, fails the check.
# Usage: leak_check.sh KOTELIX EXAMPLES_FOLDER SCRATCH_FOLDER
set -u
tool=$1
examples=$2
scratch=$3
mkdir -p "$scratch"

# Runs the tool with the given arguments; its status must be the first one.
expect_status() {
  expected=$1
  shift
  valgrind -q --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 "$tool" "$@" >/dev/null
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "leak check failed: status $status, not $expected, for: $*"
    exit 1
  fi
}

expect_status 0 "$examples/emp_dept.txt" "$scratch/emp_dept.out.txt"
printf 'j(a, nope)\n\na(x int)\n1\n' >"$scratch/missing_table.txt"
expect_status 1 "$scratch/missing_table.txt" "$scratch/missing_table.out.txt"
echo "leak check passed"
