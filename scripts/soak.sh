#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The long runs of what the test command does a few times: a host quitting while its
# audio runs (200 times per format), the editor opened and closed in JUCE's host while
# audio runs (100 times per format) and in jalv (50 times), and Ardour reopening a
# session and quitting with its engine running (20 times per format). Prints each
# loop's counts; exits non-zero if any run failed. Run scripts/build.sh first.
# The counts can be set: VCHORUS_SOAK_EXITS, VCHORUS_SOAK_OPENINGS, VCHORUS_SOAK_JALV,
# VCHORUS_SOAK_REOPENINGS.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

exits="${VCHORUS_SOAK_EXITS:-200}"
openings="${VCHORUS_SOAK_OPENINGS:-100}"
jalv_openings="${VCHORUS_SOAK_JALV:-50}"
reopenings="${VCHORUS_SOAK_REOPENINGS:-20}"
hosts="$repo_root/tests/hosts"
tests="$build_dir/tests/hosts"
vst3="$artefacts/VST3/V-Chorus.vst3"
lv2="$artefacts/LV2/V-Chorus.lv2"
export VCHORUS_EDITOR_OPENINGS="$openings" VCHORUS_REOPENINGS="$reopenings"
lv2_uri="$(sed -n 's/^set(VCHORUS_LV2_URI "\(.*\)")$/\1/p' "$repo_root/CMakeLists.txt")"

run_step "exit while audio runs, $exits per format" \
    "$hosts/exit-while-processing.sh" "$tests/exit-while-processing" "$vst3" "$lv2" "$exits"
for format in VST3 LV2; do
    run_step "editor openings in JUCE's host, $openings ($format)" \
        with_display "$tests/HostEditorTests" --gtest_filter="*ShowsThePageEveryTimeItOpensWhileAudioRuns/$format"
done
run_step "editor openings in jalv, $jalv_openings" \
    with_display "$hosts/lv2-editor-in-jalv.sh" "$lv2" "$lv2_uri" "$build_dir/screenshots/jalv.png" "$jalv_openings"
for format in vst3 lv2; do
    run_step "Ardour reopening the session, $reopenings times ($format)" \
        with_display "$hosts/ardour-session.sh" session "$format" \
        "$build_dir/tools/render/vchorus-render" "$build_dir/tests/hosts/wav-tool" "$vst3" "$lv2" \
        "$repo_root/source/Parameters.h" "$lv2_uri"
done

report_failures || exit 1
echo "All soak loops passed."
