#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Configures and builds every target (plug-in formats, tools, tests, benchmarks) into
# build/. With --user it builds only what a user runs: the plug-in formats, the app and
# the render tool. With --arch arm64 it cross-builds for 64-bit Arm instead, into
# build-arm64/: the plug-in formats, the render tool and the tests that need no display,
# which ctest runs under qemu. Other arguments go to CMake's configure step.
# JUCE's LV2 step loads the plug-in, which needs a display once it holds a web view.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure_args=()
targets=(-DVCHORUS_BUILD_TESTS=ON -DVCHORUS_BUILD_BENCHMARKS=ON)
while [ $# -gt 0 ]; do
    case "$1" in
        --arch)
            arch="${2:?--arch needs an architecture}"
            shift 2
            [ "$arch" = "$native_arch" ] || use_cross_build "$arch"
            ;;
        --user) targets=(-DVCHORUS_BUILD_TESTS=OFF -DVCHORUS_BUILD_BENCHMARKS=OFF); shift ;;
        *) break ;;
    esac
done

start_afresh_if_juce_changed "$build_dir"
cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${targets[@]}" ${configure_args[@]+"${configure_args[@]}"} "$@"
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
