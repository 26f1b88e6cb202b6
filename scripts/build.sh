#!/usr/bin/env bash
# Configures and builds every target (plug-in formats, tools, tests) into build/.
# JUCE's LV2 step loads the plug-in, which needs a display once it holds a web view.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
with_display cmake --build "$build_dir" --parallel "${VCHORUS_JOBS:-$(nproc)}"
