#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 bundle as Debian's LV2 tools read it: lv2_validate (lv2-dev) finds no
# error in its Turtle, lv2info (lilv-utils) lists the plug-in with its ports and
# presets, and sordi (the Turtle parser) finds the eight parameters it declares.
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
[ "$atom_in" -eq 1 ] && pass "an atom input for parameter messages" || fail "atom inputs: $atom_in"
grep "audio_in_1" <<< "$ports" | grep -q "port-groups#left" && grep "audio_in_2" <<< "$ports" | grep -q "port-groups#right" \
    && pass "inputs are left and right" || fail "input designations"

presets="$(awk '/^\tPresets:/ { on = 1; sub(/^\tPresets: */, "") } on && /^\t[A-Z]/ && !/^\tPresets:/ { on = 0 } on { gsub(/^[ \t]+/, ""); if ($0 != "") print }' "$work/info.txt" | sort | tr '\n' ' ')"
[ "$presets" = "Classic Ensemble Lush Shimmer Vibrato Warm " ] && pass "presets: $presets" || fail "presets: '$presets'"

# --- The eight parameters, as patch properties ---------------------------------------
# lv2info (lilv 0.24) does not print patch properties, so the Turtle is read as triples.
sordi "$bundle/dsp.ttl" > "$work/dsp.nt" 2> "$work/sordi.txt" || { fail "sordi cannot parse dsp.ttl"; cat "$work/sordi.txt"; }
patch="http://lv2plug.in/ns/ext/patch#"
writable="$(grep -c "^<$uri> <${patch}writable> <$uri:[a-z]*> \.$" "$work/dsp.nt")"
readable="$(grep -c "^<$uri> <${patch}readable> <$uri:[a-z]*> \.$" "$work/dsp.nt")"
[ "$writable" -eq 8 ] && [ "$readable" -eq 8 ] && pass "eight writable, readable parameters" || fail "$writable writable, $readable readable parameters"

label() { sed -n "s|^<$uri:$1> <http://www.w3.org/2000/01/rdf-schema#label> \"\(.*\)\" \.$|\1|p" "$work/dsp.nt"; }
number() { sed -n "s|^<$uri:$1> <http://lv2plug.in/ns/lv2core#$2> \"\([^\"]*\)\".*|\1|p" "$work/dsp.nt"; }
# id name minimum maximum default
while read -r id name minimum maximum default; do
    actual="$(label "$id") $(number "$id" minimum) $(number "$id" maximum) $(number "$id" default)"
    [ "$actual" = "$name $minimum $maximum $default" ] && pass "$id: $actual" || fail "$id: '$actual', expected '$name $minimum $maximum $default'"
done << 'EOF'
rate Rate 0.05 5 1
depth Depth 0 1 0.5
voices Voices 1 8 4
spread Spread 0 1 0
width Width 0 1 0.7
tone Tone -1 1 0
mix Mix 0 1 0.5
drive Drive 0 1 0.3
EOF

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
