#!/usr/bin/env bash
# The whole test suite from a fresh machine: set-up, build, then every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/setup.sh"
"$repo_root/scripts/build.sh"

# Every suite runs even when an earlier one fails, so one run shows every failure.
failed=()
run_suite() { # name, command...
    local name="$1"
    shift
    echo "=== $name"
    "$@" || failed+=("$name")
}

run_suite "plug-in, hosts and web view (ctest)" with_display ctest --test-dir "$build_dir" --output-on-failure --no-tests=error
run_suite "the page in Chromium" "$repo_root/scripts/test-browser.sh"
run_suite "sanitizers and fuzzing" "$repo_root/scripts/test-sanitizers.sh"

if [ ${#failed[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "All test suites passed."
