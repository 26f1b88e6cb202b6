#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The editor's page in Debian's Chromium (playwright-core drives it), against a stand-in
# for the plug-in that speaks JUCE's bridge protocol. Node's own test runner reports.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_browser_test_driver
cd "$repo_root/tests/browser"

export VCHORUS_SCREENSHOT_DIR="$build_dir/screenshots"
export VCHORUS_JUCE_JAVASCRIPT_DIR="$juce_link/modules/juce_gui_extra/native/javascript"
node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs
