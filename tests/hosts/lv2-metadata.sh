#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 bundle as Debian's LV2 tools read it: lv2_validate (lv2-dev) finds no
# error in its Turtle, lv2info (lilv-utils) lists the plug-in with its ports and
# presets, and the eight parameters as control ports; sordi (the Turtle parser) finds no
# patch properties and a value for every port in every preset.
# Usage: lv2-metadata.sh <V-Chorus.lv2 bundle> <plug-in URI>
set -uo pipefail

bundle="$1"
uri="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# lilv reads ~/.lv2 too; a home of its own keeps an installed copy out of the way.
export HOME="$work"
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- lv2_validate ---------------------------------------------------------------------
lv2_validate "$bundle"/*.ttl > "$work/validate.txt" 2>&1
if grep -q "^Found 0 errors" "$work/validate.txt"; then
    pass "lv2_validate: $(grep '^Found' "$work/validate.txt")"
else
    fail "lv2_validate:"; grep -v "^Skipping" "$work/validate.txt"
fi

# --- lv2info --------------------------------------------------------------------------
if lv2info "$uri" > "$work/info.txt" 2>&1; then
    pass "lv2info finds $uri"
else
    fail "lv2info $uri:"; cat "$work/info.txt"
fi

expect_info() { grep -Eq "$1" "$work/info.txt" && pass "lv2info shows $2" || fail "lv2info does not show $2"; }
expect_info "Name: +V-Chorus$" "the name"
expect_info "Class: +Chorus Plugin$" "the chorus category"
expect_info "Bundle: +file://$bundle/?$" "the bundle under test"
expect_info "state#interface" "state saving"

# Each port is a block of lines; count the audio ports by direction.
ports="$(awk '/^\tPort [0-9]+:/ { if (p) print p; p = "" } /^\tPort [0-9]+:/, /^$/ { p = p " " $0 } END { if (p) print p }' "$work/info.txt")"
audio_in="$(grep "AudioPort" <<< "$ports" | grep -c "InputPort")"
audio_out="$(grep "AudioPort" <<< "$ports" | grep -c "OutputPort")"
atom_in="$(grep "AtomPort" <<< "$ports" | grep -c "InputPort")"
[ "$audio_in" -eq 2 ] && [ "$audio_out" -eq 2 ] && pass "two audio inputs, two audio outputs" || fail "audio ports: $audio_in in, $audio_out out"
[ "$atom_in" -eq 1 ] && pass "an atom input for the host's messages" || fail "atom inputs: $atom_in"
grep "audio_in_1" <<< "$ports" | grep -q "port-groups#left" && grep "audio_in_2" <<< "$ports" | grep -q "port-groups#right" \
    && pass "inputs are left and right" || fail "input designations"

presets="$(awk '/^\tPresets:/ { on = 1; sub(/^\tPresets: */, "") } on && /^\t[A-Z]/ && !/^\tPresets:/ { on = 0 } on { gsub(/^[ \t]+/, ""); if ($0 != "") print }' "$work/info.txt" | sort | tr '\n' ' ')"
[ "$presets" = "Classic Ensemble Lush Shimmer Vibrato Warm " ] && pass "presets: $presets" || fail "presets: '$presets'"

# --- The eight parameters, as input control ports ------------------------------------
# In host order after the fixed ports, each with its symbol (the parameter's ID), name,
# range and default; the voice count whole numbers only. No patch properties are left
# beside them, which a host would show as a second set of controls.
control_inputs="$(grep "ControlPort" <<< "$ports" | grep "InputPort" | grep -v -e "Symbol: *freeWheeling" -e "Symbol: *enabled")"
field() { sed -n "s/.*$1: *\([^ ]*\).*/\1/p" <<< "$2"; }
decimal() { awk -v n="$1" 'BEGIN { printf "%g", n }'; }
index=0
previous_port=-1
while read -r id name minimum maximum default integer; do
    index=$((index + 1))
    port="$(sed -n "${index}p" <<< "$control_inputs")"
    number="$(sed -n 's/^[[:space:]]*Port \([0-9]*\):.*/\1/p' <<< "$port")"
    actual="$(field Symbol "$port") $(field Name "$port") $(decimal "$(field Minimum "$port")") $(decimal "$(field Maximum "$port")") $(decimal "$(field Default "$port")")"
    grep -q "lv2core#integer" <<< "$port" && actual="$actual integer" || actual="$actual real"
    [ "$actual" = "$id $name $minimum $maximum $default $integer" ] && [ "${number:--1}" -gt "$previous_port" ] \
        && pass "port $number: $actual" || fail "control input $index (port ${number:-none}): '$actual', expected '$id $name $minimum $maximum $default $integer'"
    previous_port="${number:--1}"
done << 'EOF'
rate Rate 0.05 5 1 real
depth Depth 0 1 0.5 real
voices Voices 1 8 4 integer
spread Spread 0 1 0 real
width Width 0 1 0.7 real
tone Tone -1 1 0 real
mix Mix 0 1 0.5 real
drive Drive 0 1 0.3 real
EOF
[ "$(grep -c . <<< "$control_inputs")" -eq 8 ] && pass "no other control inputs" || fail "$(grep -c . <<< "$control_inputs") control inputs besides freeWheeling and enabled"

sordi "$bundle/dsp.ttl" > "$work/dsp.nt" 2> "$work/sordi.txt" || { fail "sordi cannot parse dsp.ttl"; cat "$work/sordi.txt"; }
grep -q "http://lv2plug.in/ns/ext/patch#writable" "$work/dsp.nt" && fail "patch properties are still declared" || pass "no patch properties"

# Each preset sets every control port, as a decimal (hosts drop integer port values).
sordi "$bundle/manifest.ttl" > "$work/manifest.nt" 2> /dev/null
preset_ports="$(grep -c "<http://lv2plug.in/ns/ext/presets#value> \"[-0-9.]*\"^^<http://www.w3.org/2001/XMLSchema#decimal>" "$work/manifest.nt")"
[ "$preset_ports" -eq 48 ] && pass "six presets, each with eight port values" || fail "$preset_ports preset port values, expected 48"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
