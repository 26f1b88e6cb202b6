#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds, then prints the benchmarks: the engine alone, then V-Chorus against Calf's
# Multi Chorus through the same LV2 host code, with the ratio ours / peer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/setup.sh" --tests
"$repo_root/scripts/build.sh"

"$build_dir/bench/EngineBenchmark"

# A home of its own, so an installed copy in ~/.lv2 cannot stand in for the one just built.
bench_home="$(mktemp -d)"
trap 'rm -rf "$bench_home"' EXIT
# lilv reports each bundle path it cannot read as a URI before it finds the bundle; that noise goes.
HOME="$bench_home" with_display "$build_dir/bench/ChorusBenchmark" 2> >(grep -v "attempt to map invalid URI" >&2)

# A new instance's start in JUCE's host, with no user presets and with 3000.
HOME="$bench_home" with_display "$build_dir/bench/StartupBenchmark" 2> >(grep -v "attempt to map invalid URI" >&2)

# The editor open and idle: what its web view costs while nobody touches it.
"$repo_root/scripts/bench-editor.sh"
