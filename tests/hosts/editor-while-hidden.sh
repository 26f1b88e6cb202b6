#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What an open editor costs while it can be seen, while its window is unmapped (as a
# host hides a plug-in window, a window manager a minimised one or one on another
# workspace), and once it is shown again: the CPU of the whole process tree (the host,
# the page process and WebKit's), per process. Shown again, the LFO dot must move (two
# screenshots) and the page must still answer a drag on the Depth knob.
# Usage: editor-while-hidden.sh check|report SECONDS_SHOWN SECONDS_HIDDEN SHOTS_DIR COMMAND...
#   check:  fails unless the hidden editor costs at most 1 % of a core, the dot moves
#           again and the knob answers
#   report: prints the figures and the memory (PSS) of each process, checks nothing
# COMMAND starts the host: the Standalone, or editor-host with a format and a bundle.
# editor-host prints its parameters when it quits, which shows the drag reached the
# plug-in, and closes its editor on SIGUSR2: the host's own cost with the editor closed
# (JUCE's VST3 hosting runs a 60 Hz timer of its own for any plug-in) is then measured
# and not counted against the hidden editor. Needs an X display, xdotool and ImageMagick.
set -uo pipefail

mode="$1"
seconds_shown="$2"
seconds_hidden="$3"
shots="$4"
shift 4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
mkdir -p "$shots"
name="$(basename "$1")"
stop() { [ -n "${host:-}" ] && kill "$host" 2> /dev/null; rm -rf "$work"; }
trap stop EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME="$work/home"
mkdir -p "$HOME"
"$@" > "$work/host.out" 2> "$work/host.err" &
host=$!

# The host's window: the largest top-level window named V-Chorus...
top_window()
{
    xwininfo -root -children | awk '/"V-Chorus/ { split($(NF - 1), size, "[x+]"); if (size[1] * size[2] > best) { best = size[1] * size[2]; id = $1 } } END { print id }'
}

# ...and in it, the page: the viewable window of exactly 700 x 125, at its place on the
# screen (xwininfo's last field).
page_geometry() { xwininfo -root -tree | awk '/ 700x125\+/ { print "700x125" $NF; exit }'; }

# shot FILE: the editor's 700 x 125 as the screen shows it.
shot() { import -window root -crop "$(page_geometry)" +repage "$1"; }

# Wait for the window and the page in it, with the plug-in's values (up to 30 s).
for ((tick = 0; tick < 60; ++tick)); do
    sleep 0.5
    window="$(top_window)"
    [ -n "$window" ] && shot "$work/first.png" 2> /dev/null && "$here/editor-look.py" "$work/first.png" page > /dev/null && break
done
[ -n "${window:-}" ] || { echo "FAIL: no window"; cat "$work/host.err"; exit 1; }
"$here/editor-look.py" "$work/first.png" page > /dev/null || { echo "FAIL: the page never showed"; exit 1; }

# cost STATE SECONDS: the tree's CPU; prints the table, remembers the total.
cost()
{
    echo "$name, $1 ($2 s), % of one core:"
    "$here/process-tree-cost.sh" cpu "$host" "$2" | tee "$work/cost.txt"
    total="$(awk '/total:/ { print $2 }' "$work/cost.txt")"
}

# dot_moves: two shots 0.3 s apart differ around the LFO ring.
dot_moves()
{
    shot "$work/dot1.png"
    sleep 0.3
    shot "$work/dot2.png"
    local changed
    changed="$(compare -metric AE -fuzz 10% -extract 90x90+305+25 "$work/dot1.png" "$work/dot2.png" null: 2>&1 | cut -d' ' -f1)"
    echo "  pixels changed around the LFO ring in 0.3 s: $changed"
    [ "${changed%.*}" -ge 20 ] 2> /dev/null
}

cost visible "$seconds_shown"
dot_moves || fail "the dot does not move while the editor is visible"
[ "$mode" = report ] && { echo "$name, memory (PSS, MB):"; "$here/process-tree-cost.sh" memory "$host"; }

xdotool windowunmap --sync "$window"
sleep 1
cost unmapped "$seconds_hidden"
hidden_total="$total"

xdotool windowmap --sync "$window"
sleep 2
cost "shown again" "$seconds_shown"
cp "$work/dot1.png" "$shots/$name-shown-again.png" 2> /dev/null
dot_moves || fail "the dot does not move after the editor was shown again"

# A drag up on the Depth knob (its centre at 135, 52), half its travel.
IFS='+' read -r _ x y <<< "$(page_geometry)"
shot "$work/before-drag.png"
xdotool mousemove $((x + 135)) $((y + 52)) mousedown 1
for dy in 10 20 30 40 50; do xdotool mousemove $((x + 135)) $((y + 52 - dy)); sleep 0.05; done
xdotool mouseup 1
sleep 1
shot "$work/after-drag.png"
knob_changed="$(compare -metric AE -fuzz 10% -extract 60x60+105+22 "$work/before-drag.png" "$work/after-drag.png" null: 2>&1 | cut -d' ' -f1)"
echo "  pixels of the Depth knob changed by the drag: $knob_changed"
[ "${knob_changed%.*}" -ge 20 ] 2> /dev/null || fail "the Depth knob did not follow the drag"

# What the host costs with no editor at all.
baseline=0
if [ "$name" = editor-host ]; then
    kill -USR2 "$host"
    sleep 2
    cost "editor closed" "$seconds_hidden"
    baseline="$total"
fi

# editor-host prints its parameters on SIGUSR1; the Standalone just goes.
if [ "$name" = editor-host ]; then kill -USR1 "$host"; else kill "$host"; fi
wait "$host" 2> /dev/null
host=""
if grep -q '^Depth=' "$work/host.out"; then
    depth="$(sed -n 's/^Depth=//p' "$work/host.out")"
    echo "  Depth in the plug-in after the drag: $depth (0.5 before)"
    awk -v d="$depth" 'BEGIN { exit !(d > 0.6) }' || fail "the drag did not reach the plug-in"
fi

hidden_cost="$(awk -v t="$hidden_total" -v b="$baseline" 'BEGIN { printf "%.2f", t - b }')"
echo "  the unmapped editor costs $hidden_cost % of a core ($hidden_total % in all, $baseline % without an editor)"
if [ "$mode" = check ]; then
    awk -v c="$hidden_cost" 'BEGIN { exit !(c <= 1.0) }' || fail "the unmapped editor costs $hidden_cost % of a core (at most 1 %)"
fi
[ "$failures" -eq 0 ] && echo "PASS: $name" || exit 1
