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

source "$here/editor-window.sh"

# Wait for the window and the page in it, with the plug-in's values (up to 30 s).
wait_for_page 30
[ -n "${window:-}" ] || { echo "FAIL: no window"; cat "$work/host.err"; exit 1; }
"$here/editor-look.py" "$work/page.png" page > /dev/null || { echo "FAIL: the page never showed"; exit 1; }

# cost STATE SECONDS: the tree's CPU; prints the table, remembers the total.
cost()
{
    echo "$name, $1 ($2 s), % of one core:"
    "$here/process-tree-cost.sh" cpu "$host" "$2" | tee "$work/cost.txt"
    total="$(awk '/total:/ { print $2 }' "$work/cost.txt")"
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

depth_follows_drag || fail "the Depth knob did not follow the drag"

# What the host costs with no editor at all.
baseline=0
if [ "$name" = editor-host ]; then
    kill -USR2 "$host"
    sleep 2
    cost "editor closed" "$seconds_hidden"
    baseline="$total"
fi

quit_host
depth_reached_plugin || fail "the drag did not reach the plug-in"

hidden_cost="$(awk -v t="$hidden_total" -v b="$baseline" 'BEGIN { printf "%.2f", t - b }')"
echo "  the unmapped editor costs $hidden_cost % of a core ($hidden_total % in all, $baseline % without an editor)"
if [ "$mode" = check ]; then
    awk -v c="$hidden_cost" 'BEGIN { exit !(c <= 1.0) }' || fail "the unmapped editor costs $hidden_cost % of a core (at most 1 %)"
fi
[ "$failures" -eq 0 ] && echo "PASS: $name" || exit 1
