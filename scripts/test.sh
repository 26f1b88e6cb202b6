#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The whole test suite from a fresh machine: set-up, build, then every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${1:-}" != --set-up-done ]; then
    start=$SECONDS
    "$repo_root/scripts/setup.sh" --tests
    echo "=== set-up: $((SECONDS - start)) s"
    # One virtual display for the whole run where the machine has none (setup installed
    # Xvfb): the arm64 build below runs beside the tests, and two servers started at once
    # could race for the same display number.
    if [ -z "${DISPLAY:-}" ]; then
        with_display "$0" --set-up-done
        exit
    fi
fi

start=$SECONDS
"$repo_root/scripts/build.sh"
echo "=== build: $((SECONDS - start)) s"

# The arm64 cross build runs beside the native tests, at the lowest priority: those
# mostly wait on pages and servers, and leave the cores idle for it. It shows no window.
arm64_log="$build_dir/arm64-build.log"
nice -n 19 "$repo_root/scripts/build.sh" --arch arm64 > "$arm64_log" 2>&1 &
arm64_build=$!
background_build() { wait "$1" || { tail -n 40 "$2"; false; }; } # pid, log

# Every suite runs even when an earlier one fails, so one run shows every failure.
# As many at a time as the machine has cores: most host tests wait on a page or a
# server. The ones that show windows or move the pointer share a lock, and those that
# measure the machine's load or change the system run alone (tests/CMakeLists.txt).
run_step "plug-in, hosts and web view (ctest)" ctest --test-dir "$build_dir" --output-on-failure \
    --no-tests=error --parallel "$(nproc)"
run_step "arm64 cross build (log: $arm64_log), waited for" background_build "$arm64_build" "$arm64_log"
# Under the emulator, with no display: the suite that needs none, the render against this
# machine's and the arm64 package. Two long sweeps of host calls are left to the native run, which
# covers what they check (no allocation, every call order): emulated they take minutes.
run_step "arm64 build under qemu (ctest)" env -u DISPLAY ctest --test-dir "$(cross_build_dir arm64)" --output-on-failure \
    --no-tests=error --parallel "$(nproc)" \
    --exclude-regex '^(AudioCallback\.NeverAllocatesWhileEveryParameterMoves|HostCalls\.CallbackAcrossRatesBlockSizesAndMovingParameters)$'
run_step "the page in Chromium" "$repo_root/scripts/test-browser.sh"
run_step "sanitizers and fuzzing" "$repo_root/scripts/test-sanitizers.sh"

report_failures || exit 1
echo "All test suites passed."
