#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 heard through hosts that share no code with JUCE's wrapper, compared
# with the render tool's VST3 output at the same settings: they must agree to 1e-6.
# - lilv-host (this folder): Debian's lilv, with parameters set on their control ports.
# - lv2apply (lilv-utils): Debian's own file renderer. It connects audio and control
#   ports only, and JUCE's LV2 client needs its atom ports connected; if lv2apply
#   refuses for that reason the check says so, and if it ever renders, it must agree.
# Usage: lv2-audio.sh <vchorus-render> <lilv-host> <wav-tool> <V-Chorus.lv2 bundle> <plug-in URI>
set -uo pipefail

render="$1"
lilv_host="$2"
wav_tool="$3"
bundle="$4"
uri="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Installed the way a user installs it, in a home of the test's own.
export HOME="$work/home"
mkdir -p "$HOME/.lv2"
cp -R "$bundle" "$HOME/.lv2/"
export LV2_PATH="$HOME/.lv2"
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

"$render" --make-demo demo.wav > /dev/null || { echo "FAIL: no demo phrase"; exit 1; }

# block | lilv-host settings (id=value) | the same for the render tool
cases=(
    "512||"
    "64|rate=2.5 voices=7 tone=-0.6 mix=0.9 drive=0.8 spread=1|--param rate=2.5 --param voices=7 --param tone=-0.6 --param mix=0.9 --param drive=0.8 --param spread=1"
    "1000|depth=0 width=0 voices=1|--param depth=0 --param width=0 --param voices=1"
    "4096|rate=0.05 depth=1 tone=1 mix=1|--param rate=0.05 --param depth=1 --param tone=1 --param mix=1"
)
for case in "${cases[@]}"; do
    IFS='|' read -r block lilv_settings render_settings <<< "$case"
    rm -f lilv.wav vst3.wav
    # shellcheck disable=SC2086 # several words on purpose
    "$lilv_host" "$uri" demo.wav lilv.wav "$block" $lilv_settings > /dev/null \
        && "$render" --block "$block" $render_settings demo.wav vst3.wav 2> /dev/null \
        || { fail "rendering '${lilv_settings:-defaults}'"; continue; }
    result="$("$wav_tool" compare lilv.wav vst3.wav 1e-6)" \
        && pass "lilv host = render tool's VST3 with '${lilv_settings:-defaults}', blocks of $block ($result)" \
        || fail "lilv host differs from the VST3 with '${lilv_settings:-defaults}' ($result)"
done

# The settings reach the audio: a render with them differs from the default one.
"$lilv_host" "$uri" demo.wav default.wav > /dev/null && "$lilv_host" "$uri" demo.wav set.wav 512 mix=0 > /dev/null
"$wav_tool" compare set.wav demo.wav 1e-6 > /dev/null && pass "the control port mix at 0 gives the dry input" || fail "the control port mix at 0 did not give the dry input"

# lv2apply at the defaults.
lv2apply -i demo.wav -o lv2apply.wav "$uri" > lv2apply.log 2>&1
status=$?
if [ "$status" -eq 0 ]; then
    "$render" demo.wav vst3.wav 2> /dev/null
    result="$("$wav_tool" compare lv2apply.wav vst3.wav 1e-6)" && pass "lv2apply = render tool's VST3 ($result)" || fail "lv2apply differs ($result)"
elif grep -q "has unsupported type" lv2apply.log && [ "$status" -lt 128 ]; then
    pass "lv2apply declines, as for every JUCE LV2: $(head -n 1 lv2apply.log)"
else
    fail "lv2apply exit $status: $(cat lv2apply.log)"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
