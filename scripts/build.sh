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
# JUCE's LV2 step loads the plug-in, which sets up its preset folders in the home it
# finds, and lists those presets in the bundle: a home of its own keeps the build out of
# the builder's home and the builder's own presets out of the bundle.
build_home="$build_dir/build-home"
mkdir -p "$build_home"
export CCACHE_DIR="${CCACHE_DIR:-$(ccache --get-config cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}"
# Paths inside the checkout are hashed as relative ones, so another clone or worktree of
# the same code finds its objects in the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo_root}"
HOME="$build_home" with_display cmake --build "$build_dir" --parallel "${VCHORUS_JOBS:-$(nproc)}"
