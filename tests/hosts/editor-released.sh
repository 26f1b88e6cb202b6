#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# An editor out of sight gives its memory back. With the release delay set to
# RELEASE_SECONDS, the host's window is unmapped (as a host hides a plug-in window it
# closes, a window manager a minimised one):
# - for less than the delay: the page stays (the same processes) and, mapped again, its
#   dot moves on;
# - for longer: the page process and WebKit's are gone, and the host's memory is back
#   within 10 MB of what it took with no editor ever opened;
# - mapped again: a new page shows, complete, its dot moves and its Depth knob answers a
#   drag (for editor-host, the drag reaches the plug-in).
# Usage: editor-released.sh check|report RELEASE_SECONDS COMMAND...
#   report: prints the memory at each stage too
# COMMAND starts the host: the Standalone, or editor-host with a format and a bundle.
# The host's memory is its resident set (RSS): its proportional share (PSS) rises when
# the helper processes that shared its libraries' pages go, though it holds no more.
# editor-host's "never opened" level is measured in a run with --no-editor; the
# Standalone always opens its editor, so its level is its own process's while the page
# shows (the web view's memory is all in the processes it starts).
set -uo pipefail

mode="$1"
release_seconds="$2"
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
name="$(basename "$1")"
stop() { [ -n "${host:-}" ] && kill "$host" 2> /dev/null; rm -rf "$work"; }
trap stop EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

source "$here/editor-window.sh"

export HOME="$work/home"
mkdir -p "$HOME"
export VCHORUS_EDITOR_RELEASE_SECONDS="$release_seconds"

# memory Pss|Rss PID...: that figure of theirs together, in MB.
memory()
{
    local field="$1" p total=0 kb
    shift
    for p in "$@"; do
        kb="$(awk -v f="$field:" '$1 == f { print $2 }' /proc/"$p"/smaps_rollup 2> /dev/null || echo 0)"
        total=$((total + kb))
    done
    awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }'
}

tree_pss() { memory Pss "$host" $(helper_processes "$host"); }

if [ "$name" = editor-host ]; then
    "$@" --no-editor > /dev/null 2> "$work/host.err" &
    host=$!
    sleep 4
    never_opened="$(memory Rss "$host")"
    kill -USR1 "$host"
    wait "$host" 2> /dev/null
    host=""
fi

"$@" > "$work/host.out" 2> "$work/host.err" &
host=$!
wait_for_page 30 || { echo "FAIL: the page never showed"; cat "$work/host.err"; exit 1; }
sleep 2
helpers="$(helper_processes "$host" | sort | tr '\n' ' ')"
shown="$(tree_pss)"
[ -n "${never_opened:-}" ] || never_opened="$(memory Rss "$host")"
echo "$name: host $never_opened MB (RSS) with no page; shown, $shown MB (PSS) in all, host $(memory Rss "$host") MB (RSS), $(echo $helpers | wc -w) helper processes"
[ -n "$helpers" ] || fail "no helper processes while the page shows: nothing to measure"

# A quick hide keeps the page.
xdotool windowunmap --sync "$window"
sleep "$(awk -v r="$release_seconds" 'BEGIN { print r / 3 }')"
xdotool windowmap --sync "$window"
sleep 2
[ "$(helper_processes "$host" | sort | tr '\n' ' ')" = "$helpers" ] || fail "a hide shorter than the delay replaced the page's processes"
dot_moves_within 10 || fail "the dot does not move after a short hide"

# A long one releases it.
xdotool windowunmap --sync "$window"
sleep "$((release_seconds + 4))"
left="$(helper_processes "$host" | tr '\n' ' ')"
hidden="$(memory Rss "$host")"
echo "$name: out of sight for $((release_seconds + 4)) s: host $hidden MB (RSS), $(tree_pss) MB (PSS) in all, helper processes left: ${left:-none}"
[ -z "$left" ] || fail "helper processes left after the delay: $left"
awk -v h="$hidden" -v n="$never_opened" 'BEGIN { exit !(h <= n + 10) }' \
    || fail "the hidden editor's host takes $hidden MB, more than 10 MB over $never_opened MB"

# Shown again: a new page, complete and answering.
xdotool windowmap --sync "$window"
wait_for_page 30 || fail "no page after the editor showed again"
sleep 1
[ -n "$(helper_processes "$host")" ] || fail "no helper processes after the editor showed again"
dot_moves_within 10 || fail "the dot does not move on the new page"
depth_follows_drag || fail "the Depth knob on the new page did not follow the drag"
[ "$mode" = report ] && echo "$name: shown again $(tree_pss) MB in all"

quit_host
depth_reached_plugin || fail "the drag on the new page did not reach the plug-in"

[ "$failures" -eq 0 ] && echo "PASS: $name" || exit 1
