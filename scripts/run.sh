#!/usr/bin/env bash
# The one command for a musician's machine: installs what is missing, builds every
# format, installs the plug-ins into the user's plug-in folders and runs V-Chorus.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/setup.sh"
"$repo_root/scripts/build.sh"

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

# Until there is a render tool, the main job is the Standalone app starting with
# its editor and quitting cleanly when asked to (SIGINT makes a JUCE app quit).
standalone="$artefacts/Standalone/V-Chorus"
echo "running $standalone for a few seconds"
with_display timeout --preserve-status -s INT 4 "$standalone"
echo "V-Chorus ran and quit cleanly"
echo "Standalone app: $standalone"
