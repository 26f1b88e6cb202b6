#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders the demo phrase through the factory preset Lush with the native render tool
# and with the cross-built one (its command given whole, emulator first), from the same
# input file, through both plug-in formats, and compares the results.
# Usage: render-matches-native.sh <native vchorus-render> <native wav-tool> <cross V-Chorus.vst3> <cross V-Chorus.lv2> <cross render command...>
set -euo pipefail
native_render="$1" wav_tool="$2"
declare -A cross_bundle=([vst3]="$3" [lv2]="$4")
shift 4
cross_render=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Each render tool sets up its preset folders in a home of its own.
export HOME="$work/home"
mkdir -p "$HOME"
cd "$work"

"$native_render" --make-demo demo.wav > /dev/null
failures=0
for format in vst3 lv2; do
    "$native_render" --format "$format" --preset Lush demo.wav "native-$format.wav" 2> /dev/null
    # Each build renders through its own plug-in.
    "${cross_render[@]}" --format "$format" --plugin "${cross_bundle[$format]}" --preset Lush demo.wav "cross-$format.wav" 2> /dev/null
    if difference="$("$wav_tool" compare "native-$format.wav" "cross-$format.wav" 1e-4)"; then
        echo "PASS: $format, $difference"
    else
        echo "FAIL: $format, $difference (bar 1e-4)"
        failures=$((failures + 1))
    fi
done
exit "$failures"
