// SPDX-License-Identifier: AGPL-3.0-or-later
// Preset names as the page could send them, typed by a user: arbitrary text through
// save, load, the factory test and delete. A name either is refused or names exactly
// one file directly inside the user folder, which load finds and delete removes; no
// name writes anywhere else or touches the factory bank.
#include "FuzzSupport.h"
#include "editor/PresetBridge.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& environment = vchorus_fuzz::Environment::instance();
    static auto* processor = new VChorusAudioProcessor();
    static auto* bridge = new PresetBridge (processor->presetManager, [] (const PresetBridge::DialogRequest&, std::function<void (const juce::File&)> done)
    { done ({}); });
    juce::ignoreUnused (environment);

    auto& presets = processor->presetManager;
    const auto name = vchorus_fuzz::textOf (data, size);

    const auto isFactory = presets.isFactoryPreset (name);
    const auto saved = presets.savePreset (name);

    // Only a name the store accepted is safe to make a path of (JUCE's path code can
    // loop for ever on text that is not UTF-8).
    juce::File file;
    if (saved)
    {
        file = presets.getUserFolder().getChildFile (name + VelmaranPresetManager::fileExtension);
        vchorus_fuzz::check (! isFactory, "saved over a factory preset");
        vchorus_fuzz::check (file.existsAsFile() && file.getParentDirectory() == presets.getUserFolder(), "a saved name's file is not directly in the user folder");
        vchorus_fuzz::check (presets.getPresetList().contains (name), "a saved name is not listed");
        vchorus_fuzz::check (presets.loadPreset (name), "a saved name does not load");
    }

    juce::var deleted;
    bridge->invoke ("deletePreset", { name }, [&] (const juce::var& result) { deleted = result; });
    vchorus_fuzz::check ((bool) deleted == saved, "delete does not match save");
    vchorus_fuzz::check (! saved || ! file.exists(), "a deleted preset's file is still there");

    vchorus_fuzz::checkNothingWrittenOutsideThePresets();
    return 0;
}
