#!/usr/bin/env bash
# The checks of what kotelix ships, run by scripts/test.sh after ctest:
#   format   every C++ file of the repo is formatted with .clang-format;
#   includes every #include of src/ points to its own layer or a lower one,
#            and none comes back in a cycle (scripts/check_includes.py);
#   shell    every shell script passes shellcheck;
#   manual   doc/kotelix.1 renders without warnings (groff, mandoc, man -l),
#            names every example and the version of CMakeLists.txt;
#   messages doc/kotelix.1 names every console message of the tool byte for
#            byte, as the built print_messages lists them (README.md points
#            to it);
#   install  cmake --install into a scratch prefix gives a working kotelix,
#            the manual page, the licence and the examples;
#   library  the installed library (its header, find_package(kotelix) and
#            kotelix.pc) builds tests/library/installed_program.cpp both ways,
#            and the program joins, writes and reads back every example;
#   package  cpack -G DEB builds a package of the version of CMakeLists.txt,
#            holding the same under /usr, whose kotelix works, and on which
#            lintian reports no error and no warning;
#   clang    the tool and the tests build warning-free with clang++ at the
#            release optimization (in build/release-clang/); they run under
#            clang in the sanitized builds of scripts/sanitize.sh.
# Every check runs even when an earlier one failed; the status is 1 if any did.
# Usage: scripts/check-release.sh [BUILD_DIR, default build/dev]
#        (a configured, built tree with the tests)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=$(realpath "${1:-build/dev}")
scratch=$(mktemp -d /tmp/kotelix-release-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

manual=doc/kotelix.1
version=$(sed -n 's/^project(kotelix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The examples by NAME: each examples/NAME.txt beside its examples/NAME.out.txt.
examples=()
for input in examples/*.txt; do
    [[ $input == *.out.txt ]] || examples+=("$(basename "$input" .txt)")
done

fail() {
    echo "  $*" >&2
    return 1
}

# Runs a command with its output in a log, shown only when it fails.
logged() {
    "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "'$*' failed"; }
}

# Runs kotelix binary $1 on every example of folder $2, comparing each output
# with the committed one byte for byte.
check_examples_with() {
    local tool=$1 folder=$2 ok=0 name
    for name in "${examples[@]}"; do
        if ! "$tool" "$folder/$name.txt" "$scratch/$name.out.txt" >"$scratch/console" 2>&1; then
            fail "$tool failed on $folder/$name.txt: $(cat "$scratch/console")" || ok=1
        elif ! cmp -s "$scratch/$name.out.txt" "$folder/$name.out.txt"; then
            fail "$tool wrote other bytes than $folder/$name.out.txt" || ok=1
        fi
    done
    return $ok
}

# Warnings of the roff formatters go to standard error with status 0, so any
# text there is a failure.
quiet() {
    local errors
    errors=$("$@" 2>&1 >/dev/null) || fail "'$*' failed" || return 1
    [ -z "$errors" ] || fail "'$*' warns: $errors"
}

check_format() {
    local files
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.h' '*.hpp')
    else
        mapfile -t files < <(find src tests -name '*.cpp' -o -name '*.h')
    fi
    clang-format --dry-run --Werror "${files[@]}"
}

# The manual rendered wide and plain, so that no message is broken over two
# lines.
rendered_manual() {
    groff -man -Tutf8 -P -cbou -rLL=200n "$manual" 2>/dev/null
}

check_includes() {
    python3 scripts/check_includes.py src
}

check_shell() {
    local scripts
    mapfile -t scripts < <(git ls-files -- '*.sh' .ci/run 2>/dev/null ||
        find scripts tests .ci -name '*.sh' -o -name run)
    shellcheck -x "${scripts[@]}"
}

check_messages() {
    local ok=0 text message messages
    messages=$("$build/tests/print_messages") || fail "$build/tests/print_messages failed" ||
        return 1
    text=$(rendered_manual)
    while IFS= read -r message; do
        # A space at the end of a line is not shown: look for it in the
        # source, at the end of a quoted macro argument.
        if [[ $message == *" " ]]; then
            grep -qF -- "\"$message\"" "$manual" ||
                fail "$manual lacks the message '$message' with its final space" || ok=1
        fi
        grep -qF -- "${message%" "}" <<<"$text" || fail "$manual lacks the message '$message'" ||
            ok=1
    done <<<"$messages"
    return $ok
}

check_manual() {
    local ok=0 text name
    quiet groff -ww -z -man -Tutf8 "$manual" || ok=1
    quiet groff -ww -z -man -Tascii "$manual" || ok=1
    mandoc -T lint "$manual" || fail "mandoc -T lint $manual warns" || ok=1
    quiet env MANWIDTH=80 man --warnings -l "$manual" || ok=1

    text=$(rendered_manual)
    for name in "${examples[@]}"; do
        grep -qF "$name.txt" <<<"$text" || fail "$manual does not name examples/$name.txt" || ok=1
        grep -qF "$name.txt" README.md || fail "README.md does not name examples/$name.txt" || ok=1
    done

    grep -q "^\.TH KOTELIX 1 .* \"kotelix $version\"" "$manual" ||
        fail "$manual does not say version $version" || ok=1
    return $ok
}

# Checks that prefix $1 holds the tool, the manual page, the licence and the
# examples, and that the tool works on them.
check_installed_tree() {
    local prefix=$1 ok=0 page=$1/share/man/man1/kotelix.1.gz copyright
    [ -x "$prefix/bin/kotelix" ] || fail "no $prefix/bin/kotelix" || return 1
    if [ -f "$page" ]; then
        zcat "$page" | cmp -s - "$manual" || fail "the installed manual differs" || ok=1
        quiet env MANWIDTH=80 man --warnings -l "$page" || ok=1
    else
        fail "no $page" || ok=1
    fi
    # Debian's copyright format: the licence text after the last "License:"
    # line, indented by a space, with " ." for an empty line.
    copyright=$prefix/share/doc/kotelix/copyright
    awk '/^License: /{text=""; next} {text=text $0 "\n"} END{printf "%s", text}' \
        "$copyright" 2>/dev/null | sed 's/^ //; s/^\.$//' | cmp -s - LICENSE ||
        fail "$copyright does not hold the text of LICENSE" || ok=1
    check_examples_with "$prefix/bin/kotelix" "$prefix/share/doc/kotelix/examples" || ok=1
    return $ok
}

check_install() {
    local ok=0 file
    logged cmake --install "$build" --prefix "$scratch/prefix" || return 1
    check_installed_tree "$scratch/prefix" || ok=1
    # Debian's changelog and lintian's overrides belong to the package alone.
    for file in share/doc/kotelix/changelog.Debian.gz share/lintian/overrides/kotelix; do
        [ ! -e "$scratch/prefix/$file" ] || fail "a plain install holds $file" || ok=1
    done
    return $ok
}

# Builds the program of tests/library against the library that check_install
# put in the scratch prefix, with CMake and with pkg-config; each must give,
# for every example, the rows of the result block of its .out.txt.
check_library() {
    local prefix=$scratch/prefix ok=0 name program expected
    [ -f "$prefix/include/kotelix/kotelix.h" ] || fail "no installed kotelix.h" || return 1
    logged cmake -S tests/library -B "$scratch/library" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" || return 1
    logged cmake --build "$scratch/library" || return 1
    # shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments.
    logged g++ tests/library/installed_program.cpp -o "$scratch/library/by_pkg_config" \
        $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kotelix) || return 1
    for name in "${examples[@]}"; do
        # The result block: the rows after the last header, values joined by ";".
        expected=$(awk '/^result\(/{rows=""; on=1; next} {gsub(/\r/,"")} on && NF{rows=rows $0 "\n"} END{printf "%s", rows}' \
            "examples/$name.out.txt" | sed "s/'//g; s/,/;/g; s/\$/;/")
        for program in "$scratch/library/installed_program" "$scratch/library/by_pkg_config"; do
            [ "$("$program" "examples/$name.txt" "$scratch/library/$name.txt")" = "$expected" ] ||
                fail "${program##*/} does not give the result of examples/$name.txt" || ok=1
        done
    done
    return $ok
}

check_package() {
    local deb listing ok=0 file
    logged cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" || return 1
    deb=$(ls "$scratch"/package/kotelix_*.deb 2>/dev/null) || fail "cpack made no .deb" || return 1
    [ "${deb##*/}" = "kotelix_$version-1_amd64.deb" ] ||
        fail "the package is named ${deb##*/}, not after version $version" || ok=1
    [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] ||
        fail "${deb##*/} says version $(dpkg-deb -f "$deb" Version), not $version-1" || ok=1
    listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c $deb failed" || return 1
    for file in ./usr/bin/kotelix ./usr/share/man/man1/kotelix.1.gz \
        ./usr/share/doc/kotelix/copyright ./usr/share/doc/kotelix/changelog.Debian.gz \
        ./usr/share/lintian/overrides/kotelix; do
        grep -qE " $file\$" <<<"$listing" || fail "${deb##*/} lacks $file" || ok=1
    done
    dpkg-deb -x "$deb" "$scratch/unpacked" || fail "dpkg-deb -x $deb failed" || return 1
    check_installed_tree "$scratch/unpacked/usr" || ok=1
    zcat "$scratch/unpacked/usr/share/doc/kotelix/changelog.Debian.gz" | head -n 1 |
        grep -q "^kotelix ($version-1) " ||
        fail "changelog.Debian.gz does not begin with version $version-1" || ok=1
    check_lintian "$deb" || ok=1
    return $ok
}

# Lintian's default profile, informational tags shown but not failing: any
# error or warning fails.
check_lintian() {
    local report
    report=$(lintian --info --display-info "$1" 2>&1)
    if grep -qE '^[EW]: ' <<<"$report"; then
        echo "$report" >&2
        fail "lintian reports errors or warnings on ${1##*/}"
        return 1
    fi
    grep -E '^I: ' <<<"$report" || true
}

check_clang() {
    local dir=build/release-clang
    logged env CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKOTELIX_WERROR=ON -DKOTELIX_TESTS=ON -DKOTELIX_FUZZ=OFF -DKOTELIX_SANITIZE=OFF || return 1
    logged cmake --build "$dir" || return 1
    echo "  built warning-free in $dir"
}

passed=0
failed=0
for check in format includes shell manual messages install library package clang; do
    if "check_$check"; then
        echo "check-release: $check ok"
        passed=$((passed + 1))
    else
        echo "check-release: $check FAILED"
        failed=$((failed + 1))
    fi
done
echo "check-release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
