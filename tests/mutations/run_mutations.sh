#!/usr/bin/env bash
# Makes each deliberate fault of tests/mutations/*.patch in a copy of the
# sources and shows that it is noticed; the sources themselves are never touched.
#
#   tests/mutations/run_mutations.sh [NAME...]   (all patches when none is named)
#
# A patch names who must notice it on one of its first lines:
#   # Tests: PROGRAM...        test programs (ctest names, sanitizer build): one must fail
#   # Bench: TARGET [ARG...]   a benchmark (optimised build): it must say a goal is NOT met
# The unchanged sources must pass those same tests and meet those goals first.
#
# NUV_MUTATION_DIR (default build/mutations) holds the copy and its builds, kept
# from run to run so that a second run builds only what the patches change;
# NUV_MUTATION_JOBS (default 4) is the build's and ctest's parallelism.
# Exit status: 0 when every fault was noticed, 1 when one was missed, its patch
# no longer applies or builds, or the unchanged program misses the benchmark's
# goal on this machine already; 2 when the unchanged sources fail their tests.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
patches=$top/tests/mutations
work=${NUV_MUTATION_DIR:-$top/build/mutations}
jobs=${NUV_MUTATION_JOBS:-4}
src=$work/src
test_build=$work/build
bench_build=$work/bench-build
logs=$work/logs

tests_of() { sed -n 's/^# Tests: *//p' "$1"; }
bench_of() { sed -n 's/^# Bench: *//p' "$1"; }
what_of() { sed -n 's/^# What: *//p' "$1"; }

selected=()
if [ $# -eq 0 ]; then
    selected=("$patches"/*.patch)
else
    for name in "$@"; do
        [ -f "$patches/$name.patch" ] || { echo "error: no patch $patches/$name.patch" >&2; exit 1; }
        selected+=("$patches/$name.patch")
    done
fi
for patch in "${selected[@]}"; do
    if [ -z "$(tests_of "$patch")$(bench_of "$patch")" ]; then
        echo "error: $patch names no '# Tests:' and no '# Bench:'" >&2
        exit 1
    fi
done

# The copy takes the tracked and the new files; a file whose bytes differ from
# the copy's is written anew (its time now), so that the builds kept from an
# earlier run rebuild what changed and nothing else.
mkdir -p "$work" "$logs" "$src"
fresh=$work/fresh
rm -rf "$fresh"
mkdir -p "$fresh"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$fresh"
(cd "$fresh" && find . -type f -print0) | while IFS= read -r -d '' file; do
    if ! cmp -s "$fresh/$file" "$src/$file"; then
        mkdir -p "$(dirname "$src/$file")"
        cp "$fresh/$file" "$src/$file"
    fi
done
(cd "$src" && find . -type f -print0) | while IFS= read -r -d '' file; do
    [ -e "$fresh/$file" ] || rm -f "$src/$file"
done
rm -rf "$fresh"

# Undoes a patch and gives the files it changed a new time: what was built from
# the changed files is built again.
undo() { # patch
    patch -s -R -p1 -d "$src" <"$1"
    sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$1" | while read -r file; do
        touch "$src/$file"
    done
}

build() { # build dir, log, targets...
    local dir=$1 log=$2
    shift 2
    # shellcheck disable=SC2046
    cmake --build "$dir" -j "$jobs" $(printf -- '--target %s ' "$@") >"$log" 2>&1
}

run_tests() { # log, test programs...
    local log=$1 pattern
    shift
    pattern="^($(IFS='|'; echo "$*"))\$"
    (cd "$test_build" && ASAN_OPTIONS=detect_leaks=1 ctest -R "$pattern" -j "$jobs" \
        --output-on-failure) >"$log" 2>&1
}

run_bench() { # log, target, args...
    local log=$1 target=$2
    shift 2
    "$bench_build/bin/$target" "$@" >"$log" 2>&1
}

all_tests=$(for p in "${selected[@]}"; do tests_of "$p"; done | tr ' ' '\n' | sort -u |
    tr '\n' ' ')
benches=()
for p in "${selected[@]}"; do
    [ -n "$(bench_of "$p")" ] && benches+=("$(bench_of "$p")")
done
mapfile -t benches < <(printf '%s\n' "${benches[@]+"${benches[@]}"}" | sed '/^$/d' | sort -u)

if [ -n "$all_tests" ]; then
    cmake -S "$src" -B "$test_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUV_SANITIZE=ON \
        -DNUV_BENCH=OFF >"$logs/configure.log" 2>&1 ||
        { echo "error: cmake failed, see $logs/configure.log" >&2; exit 2; }
    echo "the unchanged sources: $all_tests"
    # shellcheck disable=SC2086
    build "$test_build" "$logs/unchanged-build.log" $all_tests ||
        { echo "error: the unchanged sources do not build, see $logs/unchanged-build.log" >&2; exit 2; }
    # shellcheck disable=SC2086
    run_tests "$logs/unchanged-tests.log" $all_tests ||
        { echo "error: the unchanged sources fail their tests, see $logs/unchanged-tests.log" >&2; exit 2; }
fi
unproven=()
if [ ${#benches[@]} -gt 0 ]; then
    cmake -S "$src" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUV_TESTS=OFF \
        -DNUV_BENCH=ON >"$logs/bench-configure.log" 2>&1 ||
        { echo "error: cmake failed, see $logs/bench-configure.log" >&2; exit 2; }
    for command in "${benches[@]}"; do
        read -r -a words <<<"$command"
        log=$logs/unchanged-${words[0]}.log
        echo "the unchanged sources: $command"
        build "$bench_build" "$log" "${words[0]}" ||
            { echo "error: ${words[0]} does not build, see $log" >&2; exit 2; }
        # A goal the unchanged program misses here (a loaded machine) proves
        # nothing about a slower one: its patches are left out, and said so.
        if ! run_bench "$log" "${words[@]}"; then
            echo "the unchanged sources miss a goal of $command here (see $log):" \
                "$(grep 'NOT met' "$log" | head -n 1 | sed 's/^ *//')"
            unproven+=("$command")
        fi
    done
fi

caught=0 missed=0 broken=0
for patch in "${selected[@]}"; do
    name=$(basename "$patch" .patch)
    if ! patch -s -p1 -d "$src" --dry-run <"$patch" >"$logs/$name.patch.log" 2>&1; then
        printf 'STALE   %-36s the patch no longer applies (%s)\n' "$name" "$logs/$name.patch.log"
        broken=$((broken + 1))
        continue
    fi
    read -r -a tests <<<"$(tests_of "$patch")"
    read -r -a bench <<<"$(bench_of "$patch")"
    if [ ${#bench[@]} -gt 0 ] && printf '%s\n' "${unproven[@]+"${unproven[@]}"}" |
        grep -qxF "${bench[*]}"; then
        printf 'UNMET   %-36s the unchanged sources miss the goal of %s here\n' "$name" \
            "${bench[*]}"
        broken=$((broken + 1))
        continue
    fi
    patch -s -p1 -d "$src" <"$patch"
    log=$logs/$name.log
    if [ ${#tests[@]} -gt 0 ]; then
        if ! build "$test_build" "$log" "${tests[@]}"; then
            printf 'BROKEN  %-36s the changed sources do not build (%s)\n' "$name" "$log"
            broken=$((broken + 1))
        elif run_tests "$log" "${tests[@]}"; then
            printf 'MISSED  %-36s %s; %s pass\n' "$name" "$(what_of "$patch")" "${tests[*]}"
            missed=$((missed + 1))
        else
            # The programs and the first cases that failed.
            programs=$(sed -n 's/^[[:space:]]*[0-9]* - \([a-z0-9_]*\) (.*/\1/p' "$log" |
                sort -u | tr '\n' ' ')
            cases=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/.]*\)\( (.*\)\{0,1\}$/\1/p' "$log" |
                grep '\.' | sort -u | head -n 3 | tr '\n' ' ' || true)
            printf 'caught  %-36s by %s%s\n' "$name" "$programs" "${cases:+($cases)}"
            caught=$((caught + 1))
        fi
    else
        if ! build "$bench_build" "$log" "${bench[0]}"; then
            printf 'BROKEN  %-36s the changed sources do not build (%s)\n' "$name" "$log"
            broken=$((broken + 1))
        elif run_bench "$log" "${bench[@]}"; then
            printf 'MISSED  %-36s %s; %s meets every goal\n' "$name" "$(what_of "$patch")" \
                "${bench[*]}"
            missed=$((missed + 1))
        elif grep -q 'NOT met' "$log"; then
            printf 'caught  %-36s by %s:%s\n' "$name" "${bench[0]}" \
                "$(grep 'NOT met' "$log" | head -n 2 | sed 's/^ */ /' | tr '\n' ';')"
            caught=$((caught + 1))
        else
            printf 'BROKEN  %-36s %s failed without a goal missed (%s)\n' "$name" "${bench[0]}" \
                "$log"
            broken=$((broken + 1))
        fi
    fi
    undo "$patch"
done

echo "$caught caught, $missed missed, $broken stale, broken or unproven of ${#selected[@]}" \
    "(logs in $logs)"
[ "$missed" -eq 0 ] && [ "$broken" -eq 0 ]
