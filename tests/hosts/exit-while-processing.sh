#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A host quitting while its audio thread runs the plug-in, RUNS times per format, each
# run exiting after a random 50 to 350 ms of audio. Every run must end cleanly; a
# crashed run's backtrace is printed.
# Usage: exit-while-processing.sh <exit-while-processing> <V-Chorus.vst3> <V-Chorus.lv2> RUNS
set -uo pipefail

tool="$1"
vst3="$(realpath "$2")"
lv2="$(realpath "$3")"
runs="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A home of its own: the plug-in writes its factory presets there.
export HOME="$work/home"
mkdir -p "$HOME"

failures=0
for format in VST3 LV2; do
    if [ "$format" = VST3 ]; then bundle="$vst3"; else bundle="$lv2"; fi
    crashes=0
    for ((run = 1; run <= runs; ++run)); do
        delay=$((50 + RANDOM % 301))
        timeout --kill-after=5 30 "$tool" "$format" "$bundle" "$delay" > "$work/run.log" 2>&1
        status=$?
        if [ "$status" -eq 2 ]; then
            echo "FAIL: $format could not be loaded"
            sed 's/^/    /' "$work/run.log" | head -n 10
            exit 1
        fi
        if [ "$status" -ne 0 ]; then
            crashes=$((crashes + 1))
            echo "$format run $run (exit after $delay ms): status $status"
            sed 's/^/    /' "$work/run.log" | head -n 40
        fi
    done
    echo "$format: $crashes of $runs runs crashed"
    [ "$crashes" -eq 0 ] || failures=$((failures + 1))
done

[ "$failures" -eq 0 ] && echo "PASS: the host exited cleanly in every run" || { echo "FAIL"; exit 1; }
