#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The editor's page in Debian's Chromium (playwright-core drives it), against a stand-in
# for the plug-in that speaks JUCE's bridge protocol. Node's own test runner reports.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_browser_test_driver
cd "$repo_root/tests/browser"

# Chromium keeps a crash-report folder and caches below the home even with a profile
# of its own: the run gets a home of its own, so the user's is left as it was.
test_home="$(mktemp -d)"
trap 'rm -rf "$test_home"' EXIT
export HOME="$test_home" XDG_CONFIG_HOME="$test_home/.config" XDG_CACHE_HOME="$test_home/.cache"

export VCHORUS_SCREENSHOT_DIR="$build_dir/screenshots"
export VCHORUS_JUCE_JAVASCRIPT_DIR="$juce_link/modules/juce_gui_extra/native/javascript"
node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs
