#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# vchorus-render as a user runs it: the files it writes, its errors and exit codes, the
# input it must never overwrite, and the same audio through its VST3 and LV2 paths.
# Usage: render-tool.sh <vchorus-render> <wav-tool> <the built V-Chorus.lv2>
set -uo pipefail

render="$1"
wav_tool="$2"
built_lv2="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A home of its own: the plug-in writes its factory presets there, and no copy
# installed in ~/.lv2 stands in for the bundle just built.
export HOME="$work/home"
mkdir -p "$HOME"
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# expect_info FILE "float32 2 48000 288000"
expect_info()
{
    local actual
    actual="$("$wav_tool" info "$1")"
    [ "$actual" = "$2" ] && pass "$1 is $2" || fail "$1 is '$actual', expected '$2'"
}

# expect_same A B TOLERANCE WHAT / expect_different A B WHAT
expect_same() { local r; r="$("$wav_tool" compare "$1" "$2" "$3")" && pass "$4 ($r)" || fail "$4 ($r)"; }
expect_different() { local r; r="$("$wav_tool" compare "$1" "$2" 0.001)" && fail "$3 ($r)" || pass "$3 ($r)"; }

# --- Help and the demo phrase -------------------------------------------------------
"$render" --help > help.txt && grep -q "Usage: vchorus-render" help.txt && grep -q -- "--preset NAME" help.txt && grep -q -- "--mono" help.txt \
    && pass "--help prints the usage" || fail "--help"

[ "$("$render" --make-demo demo.wav)" = "$work/demo.wav" ] && pass "--make-demo prints the path it wrote" || fail "--make-demo output"
expect_info demo.wav "float32 2 48000 288000"

# --- Rendering ----------------------------------------------------------------------
"$render" --preset Lush demo.wav lush.wav 2> lush.log && pass "renders through Lush" || { fail "render through Lush"; cat lush.log; }
expect_info lush.wav "float32 2 48000 288000"
expect_different lush.wav demo.wav "Lush changes the sound"
grep -q "100%" lush.log && pass "a 6-second file shows a progress bar" || fail "no progress bar for a 6-second file"
grep -Eq "6\.00 s of stereo audio at 48000 Hz in [0-9.]+ s \([0-9.]+x real time\) -> $work/lush.wav" lush.log \
    && pass "one-line summary" || { fail "summary line"; cat lush.log; }

# Mix 0 is the dry input: the parameter reaches the audio in its own units.
"$render" --param mix=0 demo.wav dry.wav 2> /dev/null
expect_same dry.wav demo.wav 1e-6 "--param mix=0 gives the input back"

# A short mono file at 44.1 kHz in 16 bits: the output is the chorus's stereo, 32-bit
# float at the same rate and length, as a DAW gives a mono track through a stereo
# effect, with no progress bar. --mono folds it to the mean of the two channels.
"$wav_tool" tone mono.wav 44100 1 1.5
"$render" --param voices=8 --param mix=1 mono.wav mono-in.wav 2> mono.log || { fail "mono input render"; cat mono.log; }
expect_info mono-in.wav "float32 2 44100 66150"
r="$("$wav_tool" width mono-in.wav)" && pass "a mono input comes out wide ($r)" || fail "a mono input comes out with no width ($r)"
grep -q "%" mono.log && fail "progress bar on a 1.5-second file" || pass "no progress bar on a short file"
"$render" --mono --param voices=8 --param mix=1 mono.wav mono-out.wav 2> /dev/null || fail "--mono render"
expect_info mono-out.wav "float32 1 44100 66150"
expect_different mono-out.wav mono.wav "--mono output is processed"
"$render" --mono --param voices=8 --param mix=1 demo.wav demo-mono.wav 2> /dev/null || fail "--mono render of a stereo file"
expect_info demo-mono.wav "float32 1 48000 288000"

# The same settings through the VST3 and the LV2 give the same audio.
settings_cases=(
    ""
    "--preset Lush"
    "--preset Classic --param rate=4.5"
    "--param voices=1 --param mix=1 --param tone=-1 --param drive=1 --block 37"
    "--param rate=0.05 --param depth=1 --param spread=1 --param width=0 --param tone=1 --block 4096"
    "--param rate=5 --param voices=8 --param tone=-1 --param drive=0 --block 1"
)
for settings in "${settings_cases[@]}"; do
    rm -f vst3.wav lv2.wav
    # shellcheck disable=SC2086 # the settings are several words on purpose
    "$render" $settings demo.wav vst3.wav 2> /dev/null && "$render" --format lv2 $settings demo.wav lv2.wav 2> /dev/null \
        || fail "render with '${settings:-defaults}'"
    expect_same vst3.wav lv2.wav 1e-6 "VST3 and LV2 agree with '${settings:-defaults}'"
done

# --- Errors: a message, a non-zero exit, and no output file ---------------------------
echo "not audio" > notes.wav
mkdir -p readonly && chmod 555 readonly
error_cases=(
    "1|no input file|missing.wav out.wav"
    "1|cannot read|notes.wav out.wav"
    "1|unknown preset \"Nope\"; the plug-in offers: Classic, Ensemble, Lush, Shimmer, Vibrato, Warm|--preset Nope demo.wav out.wav"
    "1|unknown parameter \"speed\"|--param speed=1 demo.wav out.wav"
    "1|rate = 9 is out of range (0.05 to 5)|--param rate=9 demo.wav out.wav"
    "1|tone = -1.5 is out of range (-1 to 1)|--param tone=-1.5 demo.wav out.wav"
    "1|voices takes a whole number|--param voices=2.5 demo.wav out.wav"
    "1|is not a number|--param mix=half demo.wav out.wav"
    "1|--block takes a whole number|--block 0 demo.wav out.wav"
    "1|--format is vst3 or lv2|--format au demo.wav out.wav"
    "1|cannot write|demo.wav no-such-folder/out.wav"
    "2|unknown option --gain|--gain 3 demo.wav out.wav"
    "2|expected an input and an output file|demo.wav"
    "2|--preset needs a value|demo.wav out.wav --preset"
)
# Root may write anywhere, so the read-only folder only tells when not root.
[ "$(id -u)" -ne 0 ] && error_cases+=("1|cannot write|demo.wav readonly/out.wav")

for case in "${error_cases[@]}"; do
    IFS='|' read -r code message args <<< "$case"
    rm -f out.wav
    # shellcheck disable=SC2086
    "$render" $args > /dev/null 2> err.txt
    status=$?
    if [ "$status" -eq "$code" ] && grep -qF -- "$message" err.txt && [ ! -e out.wav ]; then
        pass "'$args' -> exit $status: $(head -n 1 err.txt)"
    else
        fail "'$args' -> exit $status (expected $code), said: $(cat err.txt)"
    fi
done

# --- It never overwrites its input --------------------------------------------------
before="$(sha256sum demo.wav | cut -d' ' -f1)"
ln -sf demo.wav alias.wav
ln -f demo.wav hardlink.wav
for target in demo.wav "$work/demo.wav" ./demo.wav alias.wav hardlink.wav; do
    "$render" demo.wav "$target" > /dev/null 2> err.txt
    status=$?
    if [ "$status" -eq 1 ] && grep -q "is the input" err.txt && [ "$(sha256sum demo.wav | cut -d' ' -f1)" = "$before" ]; then
        pass "output $target is refused as the input"
    else
        fail "output $target: exit $status, $(cat err.txt)"
    fi
done

# A failed render leaves an existing output as it was, with no temporary files beside it.
cp lush.wav keep.wav
"$render" --preset Nope demo.wav keep.wav 2> /dev/null
cmp -s keep.wav lush.wav && pass "a failed render leaves the old output alone" || fail "a failed render changed the old output"
leftovers="$(find . -path ./home -prune -o \( -name '*.tmp' -o -name '*_temp*' \) -print)"
[ -z "$leftovers" ] && pass "no temporary files left" || fail "left behind: $leftovers"

# --- Plug-in choice -----------------------------------------------------------------
# With another copy installed in ~/.lv2, the bundle chosen is still the one that runs:
# the installed copy here has a renamed preset that the built bundle does not have.
if [ -d "$built_lv2" ]; then
    mkdir -p "$HOME/.lv2"
    cp -R "$built_lv2" "$HOME/.lv2/"
    sed -i 's/rdfs:label "Lush"/rdfs:label "Lush (installed)"/' "$HOME/.lv2/V-Chorus.lv2/manifest.ttl"
    "$render" --format lv2 --list-presets 2> /dev/null | grep -qx "Lush" && pass "the built LV2 runs despite a copy in ~/.lv2" || fail "the copy in ~/.lv2 ran instead of the built bundle"
    "$render" --format lv2 --plugin "$HOME/.lv2/V-Chorus.lv2" --list-presets 2> /dev/null | grep -qx "Lush (installed)" \
        && pass "--plugin picks the installed copy" || fail "--plugin did not pick the installed copy"
    rm -rf "$HOME/.lv2"
else
    fail "no LV2 bundle at $built_lv2"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
