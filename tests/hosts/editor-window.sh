# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the scripts that drive an editor's window from outside, as a window manager
# or a DAW would: finding the window and the page in it, screenshots, the LFO's dot, a
# drag on a knob, and the processes a host started. Each needs $work (a scratch folder).
# Needs an X display, xwininfo, xdotool and ImageMagick.

editor_window_tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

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

# wait_for_page SECONDS: until the page shows with the plug-in's values; sets $window.
wait_for_page()
{
    local tick
    for ((tick = 0; tick < $1 * 2; ++tick)); do
        sleep 0.5
        window="$(top_window)"
        [ -n "$window" ] && shot "$work/page.png" 2> /dev/null && "$editor_window_tools/editor-look.py" "$work/page.png" page > /dev/null && return 0
    done
    return 1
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

# dot_moves_within SECONDS: the dot moves, within that long (a page shown again takes a
# moment to hear that it is, and on a busy machine more).
dot_moves_within()
{
    local tries
    for ((tries = 0; tries < $1 * 2; ++tries)); do
        dot_moves && return 0
        sleep 0.2
    done
    return 1
}

# depth_follows_drag: a drag up on the Depth knob (its centre at 135, 52), half its
# travel, turns the knob on the screen.
depth_follows_drag()
{
    local x y knob_changed
    IFS='+' read -r _ x y <<< "$(page_geometry)"
    shot "$work/before-drag.png"
    xdotool mousemove $((x + 135)) $((y + 52)) mousedown 1
    for dy in 10 20 30 40 50; do xdotool mousemove $((x + 135)) $((y + 52 - dy)); sleep 0.05; done
    xdotool mouseup 1
    sleep 1
    shot "$work/after-drag.png"
    knob_changed="$(compare -metric AE -fuzz 10% -extract 60x60+105+22 "$work/before-drag.png" "$work/after-drag.png" null: 2>&1 | cut -d' ' -f1)"
    echo "  pixels of the Depth knob changed by the drag: $knob_changed"
    [ "${knob_changed%.*}" -ge 20 ] 2> /dev/null
}

# helper_processes PID: the processes PID started, one per line (the page process and
# WebKit's).
helper_processes()
{
    local child
    for child in $(cat /proc/"$1"/task/*/children 2> /dev/null); do
        echo "$child"
        helper_processes "$child"
    done
}

# quit_host: ends $host; editor-host prints its parameters on SIGUSR1 as it goes, the
# Standalone just goes. Then depth_reached_plugin: the Depth editor-host printed is
# above its 0.5 start (a drag reached the plug-in); true where nothing was printed.
quit_host()
{
    if [ "$name" = editor-host ]; then kill -USR1 "$host"; else kill "$host"; fi
    wait "$host" 2> /dev/null
    host=""
}

depth_reached_plugin()
{
    grep -q '^Depth=' "$work/host.out" || return 0
    local depth
    depth="$(sed -n 's/^Depth=//p' "$work/host.out")"
    echo "  Depth in the plug-in after the drag: $depth (0.5 before)"
    awk -v d="$depth" 'BEGIN { exit !(d > 0.6) }'
}
