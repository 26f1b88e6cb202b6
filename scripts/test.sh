#!/usr/bin/env bash
# The whole test suite from a fresh machine: set-up, build, then every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/setup.sh"
"$repo_root/scripts/build.sh"

with_display ctest --test-dir "$build_dir" --output-on-failure --no-tests=error
"$repo_root/scripts/test-browser.sh"
"$repo_root/scripts/test-sanitizers.sh"
