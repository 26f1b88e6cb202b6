#!/usr/bin/env bash
# Configures and builds every target (plug-in formats, tools, tests) into build/.
# JUCE's LV2 step loads the plug-in, which needs a display once it holds a web view.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start_afresh_if_juce_changed "$build_dir"
cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
remember_juce_tree "$build_dir"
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
