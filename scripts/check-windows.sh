#!/usr/bin/env bash
# The Windows build against the Linux build. Builds the zip with
# scripts/windows-zip.sh, checks what it holds (kotelix.exe of the project's
# version, needing no DLL beyond Windows' own, the licence, the manual, the
# examples), then runs kotelix.exe under Wine and the Linux kotelix on every
# input of the fuzz seed corpus (written by the Linux build beside its
# kotelix, in tests/seed_corpus/), fuzz/regressions/ and examples/ and on the
# command-line cases below, and compares the output file's bytes, the console
# text and the exit status. The runs take turns: one side on one thread
# (KOTELIX_THREADS=1), the other on four, so that each build runs every
# thread count against the other's. The inputs of the corpus, the
# regressions and the examples are compared several at once, one run for
# each processor.
#
# Differences that are the platforms' own, and the only ones tolerated:
# - the console's line end: the Windows C runtime writes standard output and
#   standard error in text mode, so each LF there reaches the console as
#   CR LF. The Windows console text is compared with every CR LF read as LF;
#   a CR anywhere else still counts. (The output file is written in binary
#   mode on both and compared byte for byte.)
# - Linux-only paths are not run here: writing to /dev/full (a full disk),
#   the file size limit, links, modes and signals have no Windows
#   counterpart; the Linux tests cover them.
# - Windows' device names (NUL, nul.txt, ...) are files on Linux: the
#   Windows run writing to one is compared with the Linux run writing to
#   /dev/null.
# The last line says whether every run agreed.
# Usage: scripts/check-windows.sh LINUX_KOTELIX [WINDOWS_BUILD_DIR, default build/windows]
# Wine's prefix is kept in WINDOWS_BUILD_DIR/wine-prefix.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
linux=$(realpath "${1:?usage: check-windows.sh LINUX_KOTELIX [WINDOWS_BUILD_DIR]}")
corpus=$(dirname "$linux")/tests/seed_corpus
build=${2:-build/windows}
scratch=$(mktemp -d /tmp/kotelix-windows-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "  $*" >&2
    return 1
}

zip=$(bash scripts/windows-zip.sh "$build" 2>"$scratch/log") || {
    cat "$scratch/log" >&2
    fail "scripts/windows-zip.sh failed"
    exit 1
}
build=$(realpath "$build")
version=$(sed -n 's/^project(kotelix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The kotelix.exe that ships: the one in the zip.
(cd "$scratch" && cmake -E tar xf "$zip") || {
    fail "cannot unpack $zip"
    exit 1
}
unpacked=$scratch/kotelix-$version-windows-x86_64
exe=$unpacked/kotelix.exe

check_zip() {
    local ok=0 file dlls
    [ "${zip##*/}" = "kotelix-$version-windows-x86_64.zip" ] ||
        fail "the zip is named ${zip##*/}, not after version $version" || return 1
    for file in kotelix.exe LICENSE.txt kotelix.txt examples/emp_dept.txt \
        examples/emp_dept.out.txt; do
        [ -f "$unpacked/$file" ] || fail "${zip##*/} lacks $file" || ok=1
    done
    grep -q "kotelix $version" "$unpacked/kotelix.txt" ||
        fail "the manual in ${zip##*/} does not say version $version" || ok=1
    # The version resource holds the version as UTF-16 text after its key.
    strings -el "$exe" | grep -A1 -x ProductVersion | grep -qx "$version" ||
        fail "kotelix.exe does not carry version $version" || ok=1
    # Linked statically: only the DLLs that every Windows has (from Windows 8
    # on, the API set of WaitOnAddress, which the threads sleep on).
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
        grep -vix -e KERNEL32.dll -e msvcrt.dll -e api-ms-win-core-synch-l1-2-0.dll)
    [ -z "$dlls" ] || fail "kotelix.exe needs DLLs: $dlls" || ok=1
    return $ok
}

# A UTF-8 locale, so that Wine hands the names on the command line to
# kotelix.exe as typed.
export WINEDEBUG=-all WINEPREFIX=$build/wine-prefix LC_ALL=C.UTF-8
# The first start creates the prefix and talks about it; done once, apart.
wine_start() {
    wine "$exe" >/dev/null 2>&1
    wineserver -w
}

# The names in folder $1, on one line.
names_in() {
    find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' '
}

# compare_run N NAME [ARGS...]: run N of both builds, in fresh folders of
# their own holding input.txt (a copy of $input_file, when that file exists;
# named $input_as when that is set) and an old output.txt; compares what they
# leave. When $windows_output is set, the Windows run writes there instead of
# the last argument. Runs with different N may go on at the same time.
input_file=$scratch/input.txt
input_as=
windows_output=
compare_run() {
    local run=$1 name=$2 side linux_threads=1 windows_threads=4
    shift 2
    local windows_args=("$@") folder=$scratch/run-$run
    [ -n "$windows_output" ] && windows_args[$#-1]=$windows_output
    if [ $((run % 2)) -eq 0 ]; then
        linux_threads=4
        windows_threads=1
    fi
    for side in linux windows; do
        rm -rf "${folder:?}/$side" && mkdir -p "$folder/$side/folder"
        [ -f "$input_file" ] && cp "$input_file" "$folder/$side/${input_as:-input.txt}"
        printf 'old output\r\n' >"$folder/$side/output.txt"
    done
    (cd "$folder/linux" && KOTELIX_THREADS=$linux_threads "$linux" "$@" >stdout 2>stderr
        echo $? >status)
    (cd "$folder/windows" &&
        KOTELIX_THREADS=$windows_threads wine "$exe" "${windows_args[@]}" >stdout 2>stderr
        echo $? >status)
    # The console's line end, see above.
    for stream in stdout stderr; do
        sed -i 's/\r$//' "$folder/windows/$stream"
    done
    local ok=0 file
    # The same files, and no other: a new file that took the output's place
    # leaves nothing behind.
    [ "$(names_in "$folder/linux")" = "$(names_in "$folder/windows")" ] ||
        fail "$name: the folders differ: linux '$(names_in "$folder/linux")'," \
            "windows '$(names_in "$folder/windows")'" || ok=1
    for file in status stdout stderr output.txt "$folder"/linux/*.txt; do
        file=${file##*/}
        cmp -s "$folder/linux/$file" "$folder/windows/$file" ||
            fail "$name: $file differs: linux '$(head -c 200 "$folder/linux/$file")'," \
                "windows '$(head -c 200 "$folder/windows/$file")'" || ok=1
    done
    # The folders that --to-csv writes: the same files, of the same bytes.
    for file in "$folder"/linux/*/; do
        file=${file%/}
        file=${file##*/}
        [ "$(names_in "$folder/linux/$file")" = "$(names_in "$folder/windows/$file")" ] ||
            fail "$name: the folders $file differ" || ok=1
    done
    for file in "$folder"/linux/*/*.csv; do
        [ -e "$file" ] || continue
        file=${file#"$folder/linux/"}
        cmp -s "$folder/linux/$file" "$folder/windows/$file" ||
            fail "$name: $file differs" || ok=1
    done
    rm -rf "${folder:?}"
    return $ok
}

# run_both NAME [ARGS...]: the next run, counted, and waited for.
runs=0
differing=0
run_both() {
    runs=$((runs + 1))
    compare_run "$runs" "$@" || {
        differing=$((differing + 1))
        return 1
    }
}

# start_both NAME [ARGS...]: the next run, counted, in the background, with
# at most one run for each processor going on; its messages and status wait
# in files until end_started collects them in the order the runs started.
started=()
start_both() {
    runs=$((runs + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    local run=$runs
    { compare_run "$run" "$@" 2>"$scratch/run-$run.messages"; echo $? >"$scratch/run-$run.status"; } &
    started+=("$run")
}
end_started() {
    local ok=0 run
    wait
    for run in "${started[@]}"; do
        cat "$scratch/run-$run.messages" >&2
        [ "$(cat "$scratch/run-$run.status" 2>/dev/null)" = 0 ] || {
            differing=$((differing + 1))
            ok=1
        }
    done
    started=()
    return $ok
}

compare_inputs() {
    local ok=0 input
    # An empty corpus would leave the comparison to the examples alone.
    compgen -G "$corpus/*" >/dev/null || fail "$corpus holds no input" || ok=1
    # Each input as it is, several at once.
    for input in "$corpus"/* fuzz/regressions/*/* examples/*.txt; do
        [[ $input == *.out.txt || ! -f $input ]] && continue
        input_file=$input start_both "$input" input.txt output.txt
    done
    end_started || ok=1
    # Enough rows to cross the borders of the chunks in which the input is
    # read, with CR LF line ends, and a Ctrl-Z before a last row.
    {
        printf 'join(a, b)\r\n\r\na(id int, name char(20), k int)\r\n'
        awk 'BEGIN { for (i = 0; i < 20000; i++) printf "%d,\047n%d\047,%d\r\n", i, i, i % 97 }'
        printf '\r\nb(k int, t char(3))\r\n'
        awk 'BEGIN { for (i = 0; i < 97; i += 2) printf "%d,t%d\r\n", i, i }'
        printf '\032%s\r\n' 99,never
    } >"$scratch/input.txt"
    run_both "20000 rows" input.txt output.txt || ok=1
    # Enough rows that each build cuts the tables and the result into
    # chunks, twice so that each side runs it on one thread and on four.
    {
        printf 'join(a, b)\n\na(id int, name char(20), k int)\n'
        awk 'BEGIN { for (i = 0; i < 150000; i++) printf "%d,\047n%d\047,%d\n", i, i, i % 97 }'
        printf '\nb(k int, t char(3))\n'
        awk 'BEGIN { for (i = 0; i < 97; i += 2) printf "%d,t%d\n", i, i }'
    } >"$scratch/input.txt"
    run_both "150000 rows" input.txt output.txt || ok=1
    run_both "150000 rows, threads the other way" input.txt output.txt || ok=1
    # The output file may be the input file itself.
    cp examples/orders.txt "$scratch/input.txt"
    run_both "input as output" input.txt input.txt || ok=1
    run_both "new output" input.txt new.txt || ok=1
    rm -f "$scratch/input.txt"
    # The command line and the files that cannot be opened.
    run_both "no arguments" || ok=1
    run_both "one argument" output.txt || ok=1
    run_both "help" --help || ok=1
    run_both "version" --version || ok=1
    run_both "short help" -h || ok=1
    run_both "short version" -V || ok=1
    run_both "missing input" missing.txt output.txt || ok=1
    run_both "input is a folder" folder output.txt || ok=1
    cp examples/emp_dept.txt "$scratch/input.txt"
    run_both "output in a missing folder" input.txt missing/output.txt || ok=1
    run_both "output is a folder" input.txt folder || ok=1
    # Names in Hungarian and in a script outside every 8-bit code page reach
    # the files as typed, and read right in the messages.
    input_as=ügyfél_őrző.txt
    run_both "Hungarian names" ügyfél_őrző.txt ki_őrző.txt || ok=1
    run_both "Hungarian name in place" ügyfél_őrző.txt ügyfél_őrző.txt || ok=1
    run_both "Hungarian name missing" hiányzó_őrző.txt ki_őrző.txt || ok=1
    input_as=データ.txt
    run_both "Japanese names" データ.txt 出力.txt || ok=1
    run_both "Japanese name in place" データ.txt データ.txt || ok=1
    input_as=
    # CSV out and in, with accented names: the tables and result of an
    # example as a folder of CSV files, a CSV file as an input file.
    cp examples/orders.txt "$scratch/input.txt"
    run_both "to CSV" --to-csv input.txt csv || ok=1
    run_both "to CSV, an empty folder" --to-csv input.txt folder || ok=1
    input_as=rendelés_őrző.txt
    run_both "to CSV, Hungarian names" --to-csv rendelés_őrző.txt kimenet_őrző || ok=1
    printf 'sep=;\r\nid;név\r\n1;"Kovács; Ádám"\r\n2;Őrző\r\n' >"$scratch/input.txt"
    input_as=ügyfél.csv
    run_both "from CSV, Hungarian names" --from-csv ki_őrző.txt ügyfél.csv || ok=1
    run_both "from CSV, a refusal" --from-csv ki.txt ügyfél.csv missing.csv || ok=1
    input_as=
    # Windows' devices are written directly, in any case, with or without
    # an extension.
    for windows_output in NUL nul Nul.txt nul.out.txt; do
        run_both "device $windows_output" input.txt /dev/null || ok=1
    done
    windows_output=
    return $ok
}

status=0
zip_account="the zip holds what it should"
check_zip || {
    status=1
    zip_account="the zip is wrong (above)"
}
wine_start
compare_inputs || status=1
wineserver -k 2>/dev/null
if [ "$differing" -eq 0 ]; then
    echo "check-windows: $zip_account; kotelix.exe under Wine matched the Linux build" \
        "(status, console text, output bytes) in all $runs runs"
else
    echo "check-windows: $zip_account; kotelix.exe under Wine differed from the Linux build" \
        "in $differing of $runs runs (above)"
fi
exit $status
