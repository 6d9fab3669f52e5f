# shellcheck shell=bash
# Sourced by the scripts that run ctest. run_ctest DIR [CTEST ARGS...] runs
# every test of the build in DIR, or those that the further arguments to
# ctest select (a build without tests fails instead of passing) and prints
# ctest's report, then one line of its own, which it also leaves in
# $ctest_summary: "ctest DIR: 100% tests passed, 0 tests failed out of N",
# with the number of tests skipped.
run_ctest() {
    local dir=$1 report status=0 skipped
    shift
    report=$(ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$(nproc)" "$@" 2>&1) ||
        status=$?
    printf '%s\n' "$report"
    ctest_summary="ctest $dir: $(grep -E '^[0-9]+% tests passed' <<<"$report" || echo "no tests run")"
    skipped=$(grep -c '(Skipped)$' <<<"$report" || true)
    [ "$skipped" -eq 0 ] || ctest_summary+=", $skipped skipped"
    echo "$ctest_summary"
    return $status
}
