#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# V-Chorus in Ardour 7 (Debian's ardour), headless: each step a Lua script in a
# process of its own (ardour7-lua, ardour7-export), bounded by timeout. Ardour can hang
# closing a session it loaded in the same process, so no process does both.
# Mode "session":
#   1. A session with a stereo track and V-Chorus inserted in FORMAT (vst3 or lv2), the
#      factory preset Lush loaded from Ardour's preset list, then a table of values.
#   2. The saved state (decoded from the session) names Lush and holds every value.
#   3. A second process reopens it: the values Ardour shows, and the state the
#      reopened plug-in gives back, hold every value again. Ten processes reopen it in
#      turn, each quitting with its engine running: every one must exit cleanly.
#   4. A file imported onto the track exports as 32-bit float stereo of its length,
#      and with Mix at 0 as the file itself: no offset, no latency, no change.
#   5. A Mix lane from 0 to 1 exports as a ramp from the dry input to the wet sound
#      (the wet sound exported by Ardour with Mix held at 1).
# Mode "export": the same session exported, against the render tool at the same preset
# and values (depth 0, see below): within 1e-4 once aligned, after the first 0.2 s.
# Mode "first-preset": V-Chorus inserted and, with nothing done before, the first preset
# in Ardour's list (Classic) chosen: the saved state names it and holds its values.
# Mode "mono": a mono track through V-Chorus, exported dry and all wet: both outputs
# carry the track, dry and chorused.
# Usage: ardour-session.sh MODE FORMAT <vchorus-render> <wav-tool> <V-Chorus.vst3> <V-Chorus.lv2> <Parameters.h> <LV2 URI>
set -uo pipefail

mode="$1"
format="$2"
render="$3"
wav_tool="$4"
built_vst3="$5"
built_lv2="$6"
parameters_header="$7"
# The LV2's URI names its state's property; the Lua and Python steps read it from here.
export VCHORUS_LV2_URI="$8"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/ardour" && pwd)"
work="$(mktemp -d)"
[ -n "${VCHORUS_KEEP_WORK:-}" ] && echo "work: $work" || trap 'rm -rf "$work"' EXIT

command -v ardour7-lua > /dev/null || { echo "FAIL: no ardour7-lua (scripts/setup.sh installs ardour)"; exit 1; }

# A home of its own: the bundles installed as a user installs them, Ardour's
# configuration and plug-in cache inside it, and the plug-in's presets written there.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
# The copies keep the build's times: the VST3 scanner stamps its cache with the
# module's time, and Ardour takes a cache as stale (and the plug-in as unscanned) when
# the bundle is not older than that stamp, as a copy made in the same second is.
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -a "$built_vst3" "$HOME/.vst3/"
cp -a "$built_lv2" "$HOME/.lv2/"
export LV2_PATH="$HOME/.lv2"
if [ "$format" = vst3 ]; then installed="$HOME/.vst3/$(basename "$built_vst3")"; else installed="$HOME/.lv2/$(basename "$built_lv2")"; fi
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ardour_step SECONDS LOG COMMAND...: one Ardour process, bounded, its output kept.
ardour_step()
{
    local seconds="$1" log="$2"
    shift 2
    timeout --kill-after=5 "$seconds" "$@" > "$log" 2>&1
    local status=$?
    grep -v -e "^MIDI Clock" -e "^MTC in" -e "^Butler drops" -e "Reasonable Synth" -e "call slot" "$log" | sed 's/^/    /'
    [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || echo "    (killed after $seconds s)"
    return "$status"
}

lua_step() { local log="$1"; shift; ardour_step 60 "$log" ardour7-lua "$here/$1" "$here" "${@:2}"; }

# Ardour reads the VST3 from the cache its scanner writes; run by hand, the scanner
# needs Ardour's private libraries.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/V-Chorus.vst3" \
    && pass "the VST3 scanner indexed the bundle" || fail "the VST3 scanner failed"

# id=min:max:skew for each parameter, from the plug-in's own table.
ranges="$(sed -nE 's/^\s*\{ "([a-z]+)",\s*"[A-Za-z]+",\s*([-0-9.]+)f,\s*([-0-9.]+)f,\s*[-0-9.]+f,\s*([-0-9.]+)f.*/\1=\2:\3:\4/p' "$parameters_header" | tr '\n' ' ')"
[ "$(wc -w <<< "$ranges")" -eq 8 ] || { echo "FAIL: eight parameters expected in $parameters_header, read '$ranges'"; exit 1; }

# preset_values NAME: the factory preset's values (its file holds them normalised) in the
# parameters' own units, snapped to their steps as the plug-in's parameters snap them.
preset_values()
{
    python3 - "$parameters_header" "$XDG_DATA_HOME/V-Chorus/Presets/Factory/$1.json" <<'PY'
import json, re, sys
header, preset = open(sys.argv[1]).read(), json.load(open(sys.argv[2]))["parameters"]
for id, lo, hi, step, skew in re.findall(r'\{ "(\w+)",\s*"\w+",\s*([-\d.]+)f,\s*([-\d.]+)f,\s*([-\d.]+)f,\s*([-\d.]+)f', header):
    lo, hi, step, skew = map(float, (lo, hi, step, skew))
    plain = lo + (hi - lo) * preset[id] ** (1 / skew)
    print(f"{id}={lo + step * int((plain - lo) / step + 0.5):.6g}")
PY
}

# shows_values LOG STAGE id=value...: the "STAGE id=value" lines of the log hold every
# value, within a half of the parameters' finest step (the VST3 shows a preset's voice
# count as the preset file's normalised value, 5.998 for 6).
shows_values()
{
    local log="$1" stage="$2" pair id value shown ok=0
    shift 2
    for pair in "$@"; do
        id="${pair%%=*}" value="${pair#*=}"
        shown="$(sed -n "s/^$stage $id=//p" "$log")"
        awk -v a="$shown" -v b="$value" 'BEGIN { d = a - b; exit !(a != "" && d <= 5e-3 && d >= -5e-3) }' \
            || { echo "    $id shows '${shown}', expected $value"; ok=1; }
    done
    return "$ok"
}

# The defaults of the plug-in's own table, which a new instance starts from.
mapfile -t defaults < <(sed -nE 's/^\s*\{ "([a-z]+)",\s*"[A-Za-z]+",(\s*[-0-9.]+f,){4}\s*([-0-9.]+)f,.*/\1=\3/p' "$parameters_header")
[ "${#defaults[@]}" -eq 8 ] || { echo "FAIL: eight defaults expected in $parameters_header, read '${defaults[*]}'"; exit 1; }

if [ "$mode" = first-preset ]; then
    # A fresh plug-in is on "Default", which is no program; its first program must load
    # all the same, not pass for the one already current.
    first="Classic"
    echo "--- $format: $first chosen right after inserting"
    lua_step first.log make-session.lua "$work/first" first "$format" "$first" "$ranges" \
        || { fail "building the session"; echo "$failures failure(s)"; exit 1; }
    grep -q "^last preset: $first$" first.log && pass "Ardour applied the preset $first" || fail "Ardour did not apply $first"
    mapfile -t first_values < <(preset_values "$first")
    [ "${#first_values[@]}" -eq 8 ] || fail "eight values expected from $first's file, read '${first_values[*]}'"
    shows_values first.log preset "${first_values[@]}" && pass "Ardour's controls show $first's values" || fail "Ardour's controls do not show $first's values"
    python3 "$here/plugin-state.py" "$work/first/first.ardour" "$first" "${first_values[@]}" > first.txt \
        && pass "the saved state holds currentPreset=\"$first\" and its eight values (${first_values[*]})" \
        || fail "the saved state: $(grep FAIL first.txt | tr '\n' ' ')"
    echo "$failures failure(s)"
    [ "$failures" -eq 0 ]
    exit
fi

# Five values set over Lush, each unlike Lush's, over a skewed range (rate), a whole
# number (voices) and a range below zero (tone); depth, spread and width keep Lush's.
preset="Lush"
table=(rate=2.5 voices=6 tone=-0.4 mix=0.25 drive=0.65)

# The export against the render tool needs a sound that does not depend on history. The
# LFO runs from the moment a plug-in is started, and Ardour starts it long before an
# export, so its phase there is the session's past: at depth 0 the sweep drops out. A
# voice whose delay would be negative keeps the last delay it had, which is history too:
# spread 0.5 keeps every delay above zero (Lush's 0.8 would not). A new instance also
# glides from 0 to its values over its first 100 ms, which the render tool's output
# shows and Ardour's, started long before, does not: the comparison begins after them.
# All wet, so every difference in the chorus shows in full.
[ "$mode" = export ] && table=(rate=2.5 voices=6 tone=-0.4 mix=1 drive=0.65 depth=0 spread=0.5)
render_table=()
for value in "${table[@]}"; do render_table+=(--param "$value"); done

session="$work/session"
name="chorus-$format"

# export_to FILE LOG: the session exported by Ardour's own tool, 32-bit float. An export
# takes a few seconds; now and then ardour7-export stops mid-way and never finishes (seen
# with other plug-ins too), so a stuck one is stopped and run once more, as a user would.
export_to()
{
    local attempt
    for attempt in 1 2; do
        ardour_step 30 "$2" ardour7-export -b float -o "$work/$1" "$session" "$name" && return 0
        echo "    ardour7-export to $1 did not finish (attempt $attempt)"
    done
    fail "ardour7-export to $1"
}

if [ "$mode" = mono ]; then
    # A guitarist's mono track (one input, two outputs, as Ardour makes it) with a tone on
    # it, exported dry and all wet: what each output carries against the track.
    echo "--- $format: a mono track"
    session="$work/mono"
    name="mono-$format"
    VCHORUS_TRACK_INPUTS=1 lua_step mono.log make-session.lua "$session" "$name" "$format" - "$ranges" \
        || { fail "building the session"; echo "$failures failure(s)"; exit 1; }
    "$wav_tool" tone tone.wav 48000 1 6 > /dev/null || fail "no tone"
    python3 "$here/import-audio.py" "$session/$name.ardour" Chorus tone.wav | sed 's/^/    /'
    for mix in 0 1; do
        lua_step "mono-$mix.log" automate.lua "$session" "$name" "$format" "$ranges" mix "$mix" "$mix" || fail "holding Mix at $mix"
        export_to "mono-$mix.wav" "export-mono-$mix.log"
    done
    # left dB, left's largest difference from the track, right dB, right's
    read -r dry_left dry_left_off dry_right dry_right_off <<< "$("$wav_tool" channels mono-0.wav tone.wav 0.2)"
    read -r wet_left wet_left_off wet_right wet_right_off <<< "$("$wav_tool" channels mono-1.wav tone.wav 0.2)"
    echo "    against the track: dry, left $dry_left dB (off by $dry_left_off), right $dry_right dB (off by $dry_right_off);" \
         "all wet, left $wet_left dB, right $wet_right dB"
    awk -v l="$dry_left_off" -v r="$dry_right_off" 'BEGIN { exit !(l <= 1e-6 && r <= 1e-6) }' \
        && pass "dry, both outputs carry the track itself" || fail "dry, the outputs are not the track (left off by $dry_left_off, right by $dry_right_off)"
    awk -v l="$wet_left" -v r="$wet_right" -v lo="$wet_left_off" -v ro="$wet_right_off" \
        'BEGIN { d = l - r; exit !(l > -6 && l < 6 && r > -6 && r < 6 && d > -3 && d < 3 && lo > 0.01 && ro > 0.01) }' \
        && pass "all wet, both outputs carry the chorus at the track's level" || fail "all wet: left $wet_left dB, right $wet_right dB"
    echo "$failures failure(s)"
    [ "$failures" -eq 0 ]
    exit
fi

# --- 1. Build the session ------------------------------------------------------------
echo "--- $format: new session, $preset, then ${table[*]}"
lua_step make.log make-session.lua "$session" "$name" "$format" "$preset" "$ranges" "${table[@]}" \
    || { fail "building the session"; echo "$failures failure(s)"; exit 1; }
grep -q "^last preset: $preset$" make.log && pass "Ardour applied the preset $preset" || fail "Ardour did not apply $preset"
shows_values make.log inserted "${defaults[@]}" && pass "Ardour's controls show the defaults once V-Chorus is inserted" || fail "Ardour's controls after inserting"
mapfile -t lush_values < <(preset_values "$preset")
shows_values make.log preset "${lush_values[@]}" && pass "Ardour's controls show $preset's values once it is applied" || fail "Ardour's controls after the preset"

# Every value the test expects: the table, and Lush's own for the rest (its preset file
# holds them normalised; these three have plain 0..1 ranges).
lush_file="$XDG_DATA_HOME/V-Chorus/Presets/Factory/$preset.json"
expected=("${table[@]}")
for id in depth spread width; do
    expected+=("$id=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["parameters"][sys.argv[2]])' "$lush_file" "$id")")
done


# render_to FILE SETTINGS...: the render tool through the same bundle at the same preset.
render_to()
{
    local out="$1"
    shift
    "$render" --format "$format" --plugin "$installed" --preset "$preset" "$@" demo.wav "$out" 2> /dev/null || fail "rendering $out"
}

"$render" --make-demo demo.wav > /dev/null || fail "no demo phrase"

if [ "$mode" = export ]; then
    echo "--- $format: export against the render tool"
    python3 "$here/import-audio.py" "$session/$name.ardour" Chorus demo.wav | sed 's/^/    /'
    export_to export.wav export.log
    render_to rendered.wav "${render_table[@]}"
    result="$("$wav_tool" align export.wav rendered.wav 1e-4 2400 0.2)" \
        && pass "Ardour's export = the render tool's, channel by channel ($result)" \
        || fail "Ardour's export differs from the render tool's ($result)"
    echo "$failures failure(s)"
    [ "$failures" -eq 0 ]
    exit
fi

# --- 2. The saved state ---------------------------------------------------------------
echo "--- $format: the state in the saved session"
python3 "$here/plugin-state.py" "$session/$name.ardour" "$preset" "${expected[@]}" > state.txt \
    && pass "the saved state holds currentPreset=\"$preset\" and all eight values" \
    || fail "the saved state: $(grep FAIL state.txt | tr '\n' ' ')"
sed 's/^/    /' state.txt | head -n 1

# --- 3. Reopened in a second process -------------------------------------------------
echo "--- $format: reopened"
lua_step reopen.log reopen-session.lua "$session" "$name" "$format" "$ranges" reopened || fail "reopening the session"
# ardour7-lua ends with exit() while its engine's process thread still runs the plug-in,
# as a host that quits does: the plug-in must let the process end cleanly, every time.
reopenings=${VCHORUS_REOPENINGS:-10}
clean=1
for ((run = 2; run <= reopenings; ++run)); do
    ardour_step 60 "reopen-$run.log" ardour7-lua "$here/reopen-session.lua" "$here" "$session" "$name" "$format" "$ranges" reopened > /dev/null
    status=$?
    [ "$status" -eq 0 ] || { echo "    reopening $run of $reopenings ended with status $status:"; tail -n 20 "reopen-$run.log" | sed 's/^/      /'; clean=0; }
done
[ "$clean" -eq 1 ] && pass "Ardour reopened the session and quit cleanly $reopenings times in a row" || fail "Ardour did not quit cleanly after every reopening"
grep -q "^last preset: $preset$" reopen.log && pass "Ardour still names $preset as the last preset" || fail "the last preset is lost"
shows_values reopen.log shown "${expected[@]}" && pass "Ardour shows every value again" || fail "Ardour shows other values after reopening"
python3 "$here/plugin-state.py" "$session/reopened.ardour" "$preset" "${expected[@]}" > reopened.txt \
    && pass "the reopened plug-in gives back currentPreset=\"$preset\" and all eight values" \
    || fail "the reopened plug-in's state: $(grep FAIL reopened.txt | tr '\n' ' ')"

# --- 4. An imported file, exported ----------------------------------------------------
echo "--- $format: a file imported and exported with Mix at 0"
python3 "$here/import-audio.py" "$session/$name.ardour" Chorus demo.wav | sed 's/^/    /'
lua_step automate-dry.log automate.lua "$session" "$name" "$format" "$ranges" mix 0 0 || fail "holding Mix at 0"
export_to dry.wav export-dry.log
info="$("$wav_tool" info dry.wav)"
[ "$info" = "float32 2 48000 288000" ] && pass "the export is 32-bit float stereo, as long as the input ($info)" || fail "the export is '$info'"
result="$("$wav_tool" align dry.wav demo.wav 0 2400)" \
    && pass "with Mix at 0 the export is the input, sample for sample ($result)" \
    || fail "with Mix at 0 the export is not the input ($result)"

# --- 5. A Mix lane from 0 to 1 --------------------------------------------------------
echo "--- $format: Mix automated from 0 to 1"
# The ramp is measured against a wet export, so the two must carry the same chorus: held
# at depth 0 and spread 0.5 by their own lanes, it no longer depends on the LFO's phase
# or a negative-delay voice's history, which differ from one export's start to the next.
lua_step automate-depth.log automate.lua "$session" "$name" "$format" "$ranges" depth 0 0 || fail "holding Depth at 0"
lua_step automate-spread.log automate.lua "$session" "$name" "$format" "$ranges" spread 0.5 0.5 || fail "holding Spread at 0.5"
lua_step automate-wet.log automate.lua "$session" "$name" "$format" "$ranges" mix 1 1 || fail "holding Mix at 1"
export_to wet.wav export-wet.log
lua_step automate-ramp.log automate.lua "$session" "$name" "$format" "$ranges" mix 0 1 || fail "drawing the Mix lane"
export_to ramp.wav export-ramp.log
result="$("$wav_tool" align wet.wav demo.wav 1e-3 0)" && fail "Mix held at 1 exports the dry input ($result)" || pass "Mix held at 1 exports a chorus ($result)"
# The mix that explains each tenth as dry and wet mixed: a straight line from 0 to 1
# gives about 0.05, 0.15, ... 0.95, each tenth above the one before.
profile="$("$wav_tool" mix-profile ramp.wav demo.wav wet.wav 10)"
echo "    mix in each tenth: $profile"
awk -v p="$profile" 'BEGIN {
    n = split(p, m, " ")
    if (n != 10) exit 1
    for (i = 1; i <= n; ++i) {
        if (m[i] < (i - 1) / n - 0.02 || m[i] > i / n + 0.02) exit 1
        if (i > 1 && m[i] <= m[i - 1]) exit 1
    }
}' && pass "the export ramps from dry to wet along the lane" || fail "the export does not follow the Mix lane ($profile)"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
