#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 in jalv's console (Debian's jalv, no UI), on a dummy JACK server: what a
# host that knows only control ports learns of V-Chorus.
#   1. Right after start, `controls` lists the eight parameters with the plug-in's own
#      defaults.
#   2. After a factory preset chosen with `preset`, it lists that preset's values.
#   3. A value typed there changes the sound: with one voice all wet, a tone comes out
#      with a vibrato at the LFO's rate, which `rate = 2` doubles.
# Usage: lv2-jalv-console.sh <V-Chorus.lv2 bundle> <plug-in URI> <wav-tool> <Parameters.h>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/jack-own-shm.sh" "$0" "$@"

bundle="$1"
uri="$2"
wav_tool="$3"
parameters_header="$4"
work="$(mktemp -d)"
pids=()
stop()
{
    exec 3>&- 2> /dev/null || true
    # The clients first, the server (the first started) last, once they are gone: a
    # server stopped under its clients may not unregister itself from JACK's table.
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        pid="${pids[$i]}"
        kill "$pid" 2> /dev/null || true
        timeout 10 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT
cd "$work"

# A home of its own: jalv finds the plug-in in ~/.lv2, and the plug-in writes its factory
# presets there.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME/.lv2"
cp -R "$bundle" "$HOME/.lv2/"
export JACK_DEFAULT_SERVER="vchorus-console-$$"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

jackd -r -d dummy -r 48000 -p 512 > jackd.log 2>&1 &
pids+=($!)
jack_wait -w -t 10 > /dev/null || { echo "FAIL: no JACK server"; cat jackd.log; exit 1; }

# jalv reads its commands from a pipe held open here, as from a terminal.
mkfifo commands
# Line by line: jalv writes through stdio, which holds back what goes to a file.
stdbuf -oL -eL jalv -n chorus "$uri" < commands > jalv.log 2>&1 &
pids+=($!)
exec 3> commands
for ((wait = 0; wait < 100; ++wait)); do jack_lsp 2> /dev/null | grep -q '^chorus:' && break; sleep 0.1; done
jack_lsp 2> /dev/null | grep -q '^chorus:' || { echo "FAIL: jalv did not start V-Chorus"; cat jalv.log; exit 1; }

# ask COMMAND: sends it and prints what jalv answered to it.
ask()
{
    local before
    before=$(wc -l < jalv.log)
    echo "$1" >&3
    sleep 1
    tail -n +"$((before + 1))" jalv.log | sed 's/^> //'
}

# shows_values WHAT LISTING id=value...: the listing holds every value, to 1e-3.
shows_values()
{
    local what="$1" listing="$2" pair id value shown ok=1
    shift 2
    for pair in "$@"; do
        id="${pair%%=*}" value="${pair#*=}"
        shown="$(sed -n "s/^$id = //p" <<< "$listing" | tail -n 1)"
        awk -v a="$shown" -v b="$value" 'BEGIN { d = a - b; exit !(a != "" && d <= 1e-3 && d >= -1e-3) }' \
            || { echo "    $id shows '$shown', expected $value"; ok=0; }
    done
    [ "$ok" -eq 1 ] && pass "$what: $(tr '\n' ' ' <<< "$listing" | sed 's/  */ /g')" || fail "$what"
}

# --- 1. After start: the defaults of the plug-in's own table -------------------------
mapfile -t defaults < <(sed -nE 's/^\s*\{ "([a-z]+)",\s*"[A-Za-z]+",(\s*[-0-9.]+f,){4}\s*([-0-9.]+)f,.*/\1=\3/p' "$parameters_header")
[ "${#defaults[@]}" -eq 8 ] || { echo "FAIL: eight parameters expected in $parameters_header, read '${defaults[*]}'"; exit 1; }
shows_values "after start, jalv lists the defaults" "$(ask controls)" "${defaults[@]}"

# --- 2. After a factory preset: its values --------------------------------------------
preset="Lush"
preset_uri="$(ask presets | sed -n "s/^\([^ ]*\) ($preset)\$/\1/p")"
[ -n "$preset_uri" ] || fail "jalv lists no preset $preset"
ask "preset $preset_uri" > /dev/null
# The preset file's normalised values in the parameters' own units, snapped to their steps.
mapfile -t preset_values < <(python3 - "$parameters_header" "$XDG_DATA_HOME/V-Chorus/Presets/Factory/$preset.json" <<'PY'
import json, re, sys
header, preset = open(sys.argv[1]).read(), json.load(open(sys.argv[2]))["parameters"]
for id, lo, hi, step, skew in re.findall(r'\{ "(\w+)",\s*"\w+",\s*([-\d.]+)f,\s*([-\d.]+)f,\s*([-\d.]+)f,\s*([-\d.]+)f', header):
    lo, hi, step, skew = map(float, (lo, hi, step, skew))
    plain = lo + (hi - lo) * preset[id] ** (1 / skew)
    print(f"{id}={lo + step * int((plain - lo) / step + 0.5):.6g}")
PY
)
shows_values "after the preset $preset, jalv lists its values" "$(ask controls)" "${preset_values[@]}"

# --- 3. A value typed in the console changes the sound --------------------------------
# One voice, all wet, full depth, no drive: a 240 Hz tone comes out with a vibrato that
# sweeps at the LFO's rate.
for setting in "voices = 1" "spread = 0" "width = 0" "mix = 1" "drive = 0" "depth = 1" "tone = 1" "rate = 1"; do
    echo "$setting" >&3
done
jack_simple_client > tone.log 2>&1 &
pids+=($!)
for ((wait = 0; wait < 50; ++wait)); do jack_lsp 2> /dev/null | grep -q '^jack_simple_client:output1$' && break; sleep 0.1; done
jack_connect jack_simple_client:output1 chorus:audio_in_1
jack_connect jack_simple_client:output1 chorus:audio_in_2
sleep 1
jack_rec -f before.wav -d 4 chorus:audio_out_1 > /dev/null 2>&1
echo "rate = 2" >&3
sleep 1
jack_rec -f after.wav -d 4 chorus:audio_out_1 > /dev/null 2>&1

before="$("$wav_tool" vibrato-rate before.wav)" || fail "no vibrato measured at rate 1"
after="$("$wav_tool" vibrato-rate after.wav)" || fail "no vibrato measured after rate = 2"
echo "    vibrato: $before sweeps a second at rate 1, $after after rate = 2"
awk -v a="$before" -v b="$after" 'BEGIN { exit !(a > 0.85 && a < 1.15 && b > 1.7 && b < 2.3) }' \
    && pass "rate = 2 typed in jalv's console doubles the vibrato ($before -> $after Hz)" \
    || fail "the vibrato does not follow rate = 2 ($before -> $after Hz)"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
