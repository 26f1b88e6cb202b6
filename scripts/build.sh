#!/usr/bin/env bash
# Configures and builds every target (plug-in formats, tools, tests) into build/.
# JUCE's LV2 step loads the plug-in, which needs a display once it holds a web view.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# A build made against another JUCE tree (new fixes make a new tree) cannot be
# reconfigured in place: JUCE's own helper build remembers its source folder.
juce_tree="$(readlink -f "$repo_root/.deps/JUCE" || true)"
if [ -f "$build_dir/.juce-tree" ] && [ "$(cat "$build_dir/.juce-tree")" != "$juce_tree" ]; then
    echo "build: JUCE tree changed, starting $build_dir afresh"
    rm -rf "$build_dir"
fi

cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
echo "$juce_tree" > "$build_dir/.juce-tree"
with_display cmake --build "$build_dir" --parallel "${VCHORUS_JOBS:-$(nproc)}"
