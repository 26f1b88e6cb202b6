#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The one command for a musician's machine: installs what building and running need
# (no test tools), builds what a user runs (the plug-in formats, the app, the render
# tool), installs the plug-ins into the user's plug-in folders, runs V-Chorus and
# renders a demo phrase through it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/setup.sh"
"$repo_root/scripts/build.sh" --user

install_bundle()
{
    local bundle="$1" folder="$2"
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    cp -R "$bundle" "$folder/"
    echo "installed $folder/$(basename "$bundle")"
}

install_bundle "$artefacts/VST3/V-Chorus.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/V-Chorus.lv2" "$HOME/.lv2"

# The Standalone app must start with its editor and quit cleanly when asked to
# (SIGINT makes a JUCE app quit).
standalone="$artefacts/Standalone/V-Chorus"
echo "running $standalone for a few seconds"
with_display timeout --preserve-status -s INT 4 "$standalone"
echo "V-Chorus ran and quit cleanly"
echo "Standalone app: $standalone"

# The main job: a generated phrase of plucked chords through the factory preset Lush,
# rendered by the VST3 just built, loaded as a host loads it.
render="$build_dir/tools/render/vchorus-render"
demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"
"$render" --make-demo "$demo_dir/demo.wav" > /dev/null
"$render" --preset Lush "$demo_dir/demo.wav" "$demo_dir/demo-lush.wav"
echo "Render tool: $render (--help for its options)"
echo "Demo phrase through Lush: $demo_dir/demo-lush.wav"
