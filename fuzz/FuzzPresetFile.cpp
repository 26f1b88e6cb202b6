// SPDX-License-Identifier: AGPL-3.0-or-later
// A preset file with arbitrary content, loaded by name from the user folder: the
// bytes go through the file reader's guards, JUCE's JSON parser and applyPresetJson.
// Whatever the file holds, parameters stay in range and the audio stays finite.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& environment = vchorus_fuzz::Environment::instance();
    static auto* processor = vchorus_fuzz::newPreparedProcessor();
    juce::ignoreUnused (environment);

    const auto file = processor->presetManager.getUserFolder().getChildFile ("Fuzzed.json");
    file.getParentDirectory().createDirectory();
    vchorus_fuzz::check (file.replaceWithData (data, size) || size == 0, "could not write the input file");

    const auto nameBefore = processor->presetManager.currentPresetName;
    const auto loaded = processor->presetManager.loadPreset ("Fuzzed");
    vchorus_fuzz::check (loaded ? processor->presetManager.currentPresetName == "Fuzzed"
                                : processor->presetManager.currentPresetName == nameBefore,
                         "the current name does not follow the load's result");

    vchorus_fuzz::checkSoundAfter (*processor);
    return 0;
}
