#!/usr/bin/env bash
# The built LV2 opened with its editor in Debian's own LV2 host, jalv (GTK 3), on a
# dummy JACK server: the page must come up from the plug-in and paint the window.
# Usage: lv2-editor-in-jalv.sh <V-Chorus.lv2 bundle> <plug-in URI> <screenshot.png>
# Needs a display (run under xvfb-run).
set -euo pipefail

bundle="$1"
uri="$2"
screenshot="$3"
work="$(mktemp -d)"
stop()
{
    for pid in ${jalv_pid:-} ${jack_pid:-}; do
        kill "$pid" 2>/dev/null || true
        timeout 10 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT

# A home of its own: jalv finds the plug-in in ~/.lv2, and presets land there too.
export HOME="$work/home"
mkdir -p "$HOME/.lv2"
cp -R "$bundle" "$HOME/.lv2/"
export JACK_DEFAULT_SERVER="vchorus-test-$$"

jackd -r -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jack_pid=$!
sleep 2

jalv.gtk3 "$uri" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
sleep 10

if ! kill -0 "$jalv_pid" 2>/dev/null; then
    echo "FAIL: jalv exited early"; cat "$work/jalv.log"; exit 1
fi

mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"

if grep -q "Resource not found" "$work/jalv.log"; then
    echo "FAIL: the page asked for something the plug-in does not serve"; cat "$work/jalv.log"; exit 1
fi

# jalv puts its menu bar above the plug-in's 700 x 125 window at the top left. A page
# that painted shows the aged paper: mid-to-light and textured, neither the black of an
# empty editor nor the flat white of a blank web view.
stats=$(convert "$screenshot" -crop 700x100+0+30 +repage -colorspace gray -format "%[fx:mean] %[fx:standard_deviation]" info:)
read -r mean spread <<< "$stats"
echo "editor area: mean brightness $mean, spread $spread (screenshot: $screenshot)"
awk -v m="$mean" -v s="$spread" 'BEGIN { exit ! (m > 0.45 && m < 0.95 && s > 0.02) }' || { echo "FAIL: the editor area is not the page"; exit 1; }
echo "PASS: V-Chorus's page shows in jalv"
