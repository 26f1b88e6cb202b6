#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 opened with its editor in Debian's own LV2 host, jalv (GTK 3), on a
# dummy JACK server, OPENINGS times in a row (1 unless given): each time the page must
# come up from the plug-in and paint the window while JACK runs the plug-in's audio,
# and once jalv quits, nothing it started may be left running.
# Usage: lv2-editor-in-jalv.sh <V-Chorus.lv2 bundle> <plug-in URI> <screenshot.png> [OPENINGS]
# Needs a display (run under xvfb-run).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/jack-own-shm.sh" "$0" "$@"

bundle="$1"
uri="$2"
screenshot="$3"
openings="${4:-1}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
end()
{
    local pid
    for pid in "$@"; do
        kill "$pid" 2> /dev/null || true
        timeout 10 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2> /dev/null || true
    done
}
stop() { end ${jalv_pid:-} ${jack_pid:-}; rm -rf "$work"; }
trap stop EXIT

# A home of its own: jalv finds the plug-in in ~/.lv2, and presets land there too.
export HOME="$work/home"
mkdir -p "$HOME/.lv2"
cp -R "$bundle" "$HOME/.lv2/"
export JACK_DEFAULT_SERVER="vchorus-test-$$"

jackd -r -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jack_pid=$!
sleep 2

# Everything jalv started, and what they started in turn.
descendants() { local child; for child in $(cat /proc/"$1"/task/*/children 2> /dev/null); do echo "$child"; descendants "$child"; done; }

mkdir -p "$(dirname "$screenshot")"
blank=0
for ((opening = 1; opening <= openings; ++opening)); do
    jalv.gtk3 "$uri" > "$work/jalv.log" 2>&1 &
    jalv_pid=$!

    # jalv puts its menu bar above the plug-in's 700 x 125 window at the top left; the
    # page shows within a few seconds, up to 30 on a busy machine.
    shown=0
    for ((tick = 0; tick < 60; ++tick)); do
        sleep 0.5
        kill -0 "$jalv_pid" 2> /dev/null || { echo "FAIL: jalv exited early"; cat "$work/jalv.log"; exit 1; }
        import -window root -crop 700x125+0+30 +repage "$screenshot" 2> /dev/null || continue
        "$here/editor-look.py" "$screenshot" page > "$work/look.txt" && { shown=1; break; }
    done
    if [ "$shown" -eq 0 ]; then
        blank=$((blank + 1))
        echo "opening $opening showed no page: $(cat "$work/look.txt")"
    fi
    [ "$opening" -eq 1 ] && cat "$work/look.txt"

    if grep -q "Resource not found" "$work/jalv.log"; then
        echo "FAIL: the page asked for something the plug-in does not serve"; cat "$work/jalv.log"; exit 1
    fi

    # The page process goes with jalv; WebKit's processes notice a little later, at
    # times some seconds later.
    started="$(descendants "$jalv_pid")"
    end "$jalv_pid"
    jalv_pid=""
    for ((wait = 0; wait < 150; ++wait)); do
        left=""
        for pid in $started; do kill -0 "$pid" 2> /dev/null && left="$left $(cat /proc/"$pid"/comm 2> /dev/null || echo gone) ($pid)"; done
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] || { echo "FAIL: 15 s after jalv quit, still running:$left"; exit 1; }
    if [ "$wait" -gt 10 ]; then echo "opening $opening: WebKit's processes took $((wait / 10)) s to go after jalv quit"; fi
done

echo "$openings openings in jalv, $blank without the page (screenshot: $screenshot)"
[ "$blank" -eq 0 ] || { echo "FAIL: the editor did not always show the page"; exit 1; }
echo "PASS: V-Chorus's page shows in jalv"
