#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The test suite again under clang's sanitizers, then the fuzz targets for a bounded time:
#   address   AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite, and the
#             builds of the fuzz targets in fuzz/
#   realtime  RealtimeSanitizer: the whole suite, with the audio callback marked
#             nonblocking, and a test that proves a deliberate allocation is caught
#   thread    ThreadSanitizer: the whole suite, state restored while audio runs among it
# Each kind builds only the test (and fuzz) programs into a folder of its own beside the
# main build: <build>-asan, <build>-rtsan, <build>-tsan.
#
# VCHORUS_FUZZ_SECONDS sets each fuzz target's time (default 15). For a longer run by
# hand: VCHORUS_FUZZ_SECONDS=600 scripts/test-sanitizers.sh. The targets are the ones
# fuzz/CMakeLists.txt lists, read from the list it writes into the build folder.
# An input that breaks a target is written to <build>-asan/fuzz-artifacts/; fix the
# fault and keep the input in fuzz/regressions/<target>/, which every run replays.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fuzz_seconds="${VCHORUS_FUZZ_SECONDS:-15}"
export CC=clang-22 CXX=clang++-22
# These builds carry debug information for the reports' stacks, for which ccache would
# otherwise hash the build folder's path: a fresh clone elsewhere then hits the cache.
export CCACHE_NOHASHDIR=1

passed=0
failed=0
failures=()
record() { # name, exit status
    if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "sanitizers: $1 passed"
    else failed=$((failed + 1)); failures+=("$1"); echo "sanitizers: $1 FAILED"; fi
}

folder_of() { case "$1" in address) echo "$build_dir-asan" ;; realtime) echo "$build_dir-rtsan" ;; thread) echo "$build_dir-tsan" ;; esac; }

build_kind() { # kind, targets...
    local kind="$1" dir
    dir="$(folder_of "$1")"
    shift
    start_afresh_if_juce_changed "$dir"
    local start=$SECONDS
    mkdir -p "$dir"
    cmake -S "$repo_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVCHORUS_SANITIZER="$kind" \
        -DVCHORUS_BUILD_BENCHMARKS=OFF > "$dir/sanitizer-configure.log" 2>&1 &&
        remember_juce_tree "$dir" &&
        cmake --build "$dir" --parallel "${VCHORUS_JOBS:-$(nproc)}" --target "$@" > "$dir/sanitizer-build.log" 2>&1
    local status=$?
    echo "sanitizers: $kind build took $((SECONDS - start)) s (log: $dir/sanitizer-build.log)"
    [ $status -eq 0 ] || tail -n 40 "$dir/sanitizer-build.log"
    return $status
}

run_suite() { # kind, extra gtest arguments...
    local kind="$1" dir
    dir="$(folder_of "$1")"
    shift
    local start=$SECONDS
    with_display "$dir/tests/VChorusTests" --gtest_brief=1 "$@" > "$dir/sanitizer-tests.log" 2>&1
    local status=$?
    grep -E "^\[  (PASSED|FAILED|SKIPPED) " "$dir/sanitizer-tests.log" | sort | uniq -c | sed "s/^/sanitizers: $kind suite: /"
    [ $status -eq 0 ] || grep -E -A 30 "ERROR: |WARNING: ThreadSanitizer|runtime error|Failure" "$dir/sanitizer-tests.log" | head -n 80
    echo "sanitizers: $kind suite took $((SECONDS - start)) s (log: $dir/sanitizer-tests.log)"
    return $status
}

# A report from any sanitizer ends the program with a failing status, with its stacks
# symbolised where Debian's llvm-symbolizer is installed.
if command -v llvm-symbolizer > /dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"; fi
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export RTSAN_OPTIONS="halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

#------------------------------------------------------------------------------
if build_kind address VChorusTests VChorusFuzzers; then
    run_suite address
    record "address+undefined suite" $?

    fuzz_dir="$build_dir-asan/fuzz"
    fuzz_targets=()
    [ -r "$fuzz_dir/fuzz-targets.txt" ] && mapfile -t fuzz_targets < "$fuzz_dir/fuzz-targets.txt"
    # A missing or empty list would fuzz nothing and pass.
    [ ${#fuzz_targets[@]} -gt 0 ] || record "list of fuzz targets ($fuzz_dir/fuzz-targets.txt)" 1
    mkdir -p "$build_dir-asan/fuzz-artifacts"
    total_runs=0
    for target in "${fuzz_targets[@]}"; do
        # New inputs go to a scratch corpus in the build folder; the committed seeds and
        # regressions are read only.
        work="$build_dir-asan/fuzz-corpus/$target"
        mkdir -p "$work" "$repo_root/fuzz/regressions/$target"
        "$fuzz_dir/$target" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$build_dir-asan/fuzz-artifacts/$target-" \
            "$work" "$repo_root/fuzz/corpus/$target" "$repo_root/fuzz/regressions/$target" > "$build_dir-asan/$target.log" 2>&1
        status=$?
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build_dir-asan/$target.log" | tail -n 1)
        total_runs=$((total_runs + ${runs:-0}))
        echo "sanitizers: $target ran ${runs:-0} inputs in $fuzz_seconds s"
        [ $status -eq 0 ] || grep -E -A 30 "ERROR: |runtime error|fuzz invariant|Test unit written" "$build_dir-asan/$target.log" | head -n 60
        record "fuzz $target" $status
    done
    echo "sanitizers: fuzzing ran $total_runs inputs in all"
else
    record "address+undefined build" 1
fi

#------------------------------------------------------------------------------
if build_kind realtime VChorusTests; then
    run_suite realtime
    record "realtime suite" $?

    # The suite passing proves nothing unless the sanitizer would have stopped it: the
    # proof test must have run (it exists only in this build) and seen the report.
    with_display "$build_dir-rtsan/tests/VChorusTests" --gtest_filter='HostCalls.RealtimeSanitizerCatchesAnAllocationInTheCallback' \
        > "$build_dir-rtsan/sanitizer-proof.log" 2>&1 &&
        grep -q "^\[       OK \] HostCalls.RealtimeSanitizerCatchesAnAllocationInTheCallback" "$build_dir-rtsan/sanitizer-proof.log"
    record "realtime sanitizer catches a deliberate allocation" $?
else
    record "realtime build" 1
fi

#------------------------------------------------------------------------------
if build_kind thread VChorusTests; then
    run_suite thread
    record "thread suite" $?
else
    record "thread build" 1
fi

[ ${#failures[@]} -eq 0 ] || printf 'sanitizers: failed: %s\n' "${failures[@]}"
echo "sanitizers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
