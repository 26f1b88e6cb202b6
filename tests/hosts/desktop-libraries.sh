#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The editor on a user's desktop. Our machines carry WebKitGTK's -dev packages, whose
# unversioned library names (libwebkit2gtk-4.1.so...) an ordinary desktop lacks. In a
# private mount namespace an overlay hides those names (whiteouts in its upper layer),
# leaving the versioned runtime libraries; then the editor must show the live page, in
# the Standalone and from the VST3 in JUCE's host. With the libraries themselves hidden
# too (a machine without WebKitGTK), it must say what to install, start no page
# process, and the plug-in must still render audio.
# Usage: desktop-libraries.sh <Standalone> <HostEditorTests> <vchorus-render> <wav-tool> <screenshot folder>
# Needs root (mount namespace) and an X display.
set -uo pipefail

# The script runs itself once per machine, inside a namespace: --inside MACHINE ARGS...
inside=""
if [ "${1:-}" = "--inside" ]; then
    inside="$2"
    shift 2
fi

standalone="$(readlink -f "$1")"
host_editor_tests="$(readlink -f "$2")"
render="$(readlink -f "$3")"
wav_tool="$(readlink -f "$4")"
shots="$(readlink -f "$5")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private mount namespace needs root"
    exit 77
fi

libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null || echo x86_64-linux-gnu)
dev_names=(libgtk-3.so libglib-2.0.so libwebkit2gtk-4.1.so libjavascriptcoregtk-4.1.so libsoup-3.0.so
           libwebkit2gtk-4.0.so libjavascriptcoregtk-4.0.so libsoup-2.4.so)
webkit_runtime=(libwebkit2gtk-4.1.so.0 libjavascriptcoregtk-4.1.so.0 libwebkit2gtk-4.0.so.37 libjavascriptcoregtk-4.0.so.18)

# --- Inside the namespace ---------------------------------------------------------------
# hide_dev_names WORK: an overlay on the library folder whose upper layer holds a
# whiteout for each -dev name, so those names vanish and every real library stays.
hide_dev_names()
{
    local work="$1"
    mkdir -p "$work/upper" "$work/overlay-work"
    for name in "${dev_names[@]}"; do
        [ -e "$libdir/$name" ] && mknod "$work/upper/$name" c 0 0
    done
    mount -t overlay overlay -o "lowerdir=$libdir,upperdir=$work/upper,workdir=$work/overlay-work" "$libdir"
}

# hide_webkit: a machine without WebKitGTK. A bind mount follows the symlink and covers
# the library file itself.
hide_webkit()
{
    for name in "${webkit_runtime[@]}"; do
        [ -e "$libdir/$name" ] && mount --bind /dev/null "$(readlink -f "$libdir/$name")"
    done
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# start_standalone HOME: starts the app and waits for its window; sets app_pid, window.
start_standalone()
{
    HOME="$1" "$standalone" > "$1/app.log" 2>&1 &
    app_pid=$!
    window=""
    for _ in $(seq 1 100); do
        window=$(xwininfo -root -tree 2> /dev/null | awk '/"V-Chorus"/ { print $1; exit }')
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ]
}

# stop_standalone: asks the app to quit as a user does and checks it did, cleanly.
stop_standalone()
{
    kill -INT "$app_pid" 2> /dev/null
    local status=0
    wait "$app_pid" || status=$?
    [ "$status" -eq 0 ] && pass "the Standalone quit cleanly" || fail "the Standalone ended with status $status"
}

# shows FACE PNG: waits up to 20 s for the window to show that face; the last shot stays.
shows()
{
    for _ in $(seq 1 40); do
        import -window "$window" "$2" 2> /dev/null && "$here/editor-look.py" "$2" "$1" > "$2.txt" && { cat "$2.txt"; return 0; }
        sleep 0.5
    done
    cat "$2.txt" 2> /dev/null
    return 1
}

# standalone_shows HOME FACE SHOT WHAT [CHECK]: the app in a home of its own must show
# FACE (see shows); CHECK, a function, runs while it is up; then it must quit cleanly.
standalone_shows()
{
    local home="$1" face="$2" shot="$3" what="$4" check="${5:-}"
    mkdir -p "$home"
    if ! start_standalone "$home"; then
        fail "the Standalone opened no window"; cat "$home/app.log"
        return
    fi
    shows "$face" "$shot" && pass "$what" || fail "not so: $what (see $shot)"
    [ -z "$check" ] || "$check"
    stop_standalone
}

no_page_process()
{
    local children
    children=$(pgrep -P "$app_pid" | xargs -r ps -o args= -p)
    [ -z "$children" ] && pass "no page process started" || fail "page processes started: $children"
}

runtime_libraries_only()
{
    local work
    work="$(mktemp -d)"
    hide_dev_names "$work"
    { [ ! -e "$libdir/libwebkit2gtk-4.1.so" ] && [ -e "$libdir/libwebkit2gtk-4.1.so.0" ] && [ ! -e "$libdir/libgtk-3.so" ]; } \
        && pass "the -dev names are hidden, the runtime libraries are there" || fail "the overlay did not hide the -dev names"

    standalone_shows "$work/home" page "$shots/runtime-libraries-standalone.png" "the Standalone shows the live page with the plug-in's values"

    HOME="$work/home" "$host_editor_tests" --gtest_filter='*OpensAtItsSizeAndClosesTwice/VST3' > "$work/host.log" 2>&1 \
        && pass "the VST3's editor in JUCE's host shows the live page" \
        || { fail "the VST3's editor in JUCE's host"; cat "$work/host.log"; }
    rm -rf "$work"
}

no_webkit()
{
    local work
    work="$(mktemp -d)"
    hide_dev_names "$work"
    hide_webkit
    ! /usr/bin/python3 -c "import ctypes; ctypes.CDLL('libwebkit2gtk-4.1.so.0')" 2> /dev/null \
        && pass "WebKitGTK cannot be loaded" || fail "WebKitGTK still loads"

    standalone_shows "$work/home" message "$shots/no-webkit-standalone.png" "the editor says what to install" no_page_process

    (
        cd "$work" && export HOME="$work/home"
        "$render" --make-demo demo.wav > /dev/null && "$render" --param mix=1 demo.wav wet.wav 2> render.log
    ) && ! "$wav_tool" compare "$work/demo.wav" "$work/wet.wav" 0.001 > /dev/null \
        && pass "the plug-in renders audio" || { fail "no audio rendered"; cat "$work/render.log"; }
    rm -rf "$work"
}

if [ -n "$inside" ]; then
    "$inside"
    exit $((failures > 0))
fi

# --- Each machine in a namespace of its own ------------------------------------------------
mkdir -p "$shots"
status=0
for machine in runtime_libraries_only no_webkit; do
    echo "--- $machine"
    unshare -m --propagation private "$0" --inside "$machine" "$@" || status=1
done
exit $status
