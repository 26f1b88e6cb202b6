#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What an open editor costs: the Standalone, and the VST3 in a small JUCE host, each on
# a (virtual) display, nothing touched. For each, the CPU of every process of its tree
# (the host, the page process, WebKit's web and network processes) over 20 s while the
# editor is visible, while its window is unmapped (hidden by its host, minimised, on
# another workspace) and once it is shown again, as a share of one core; and the
# memory of each (PSS). Then the memory once the editor has been out of sight for
# longer than its release delay (30 s), against the host's with no editor ever opened.
# Run scripts/build.sh first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${VCHORUS_EDITOR_BENCH_SECONDS:-20}"
standalone="$artefacts/Standalone/V-Chorus"
editor_host="$build_dir/tests/hosts/editor-host"
for program in "$standalone" "$editor_host"; do
    [ -x "$program" ] || { echo "bench-editor: no $program; run scripts/build.sh first" >&2; exit 1; }
done

shots="$build_dir/screenshots"
measure="$repo_root/tests/hosts/editor-while-hidden.sh"
with_display "$measure" report "$seconds" "$seconds" "$shots" "$standalone"
with_display "$measure" report "$seconds" "$seconds" "$shots" "$editor_host" VST3 "$artefacts/VST3/V-Chorus.vst3"

released="$repo_root/tests/hosts/editor-released.sh"
release_seconds="${VCHORUS_EDITOR_RELEASE_SECONDS:-30}"
with_display "$released" report "$release_seconds" "$standalone"
with_display "$released" report "$release_seconds" "$editor_host" VST3 "$artefacts/VST3/V-Chorus.vst3"
