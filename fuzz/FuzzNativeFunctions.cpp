// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's ten native functions with arbitrary arguments. The first byte picks the
// function; the rest, parsed as JSON where it parses, gives the argument array (or one
// string argument where it does not). The dialog functions get a file chosen from the
// same bytes: a save name, or a file holding them to load. Every call completes exactly
// once with a result of its function's kind, and nothing is written outside the presets.
#include "FuzzSupport.h"
#include "presets/BoundedParsing.h"
#include "editor/PresetBridge.h"

namespace
{
juce::File dialogChoice;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& environment = vchorus_fuzz::Environment::instance();
    static auto* processor = vchorus_fuzz::newPreparedProcessor();
    static auto* bridge = new PresetBridge (processor->presetManager, [] (const PresetBridge::DialogRequest&, std::function<void (const juce::File&)> done)
    { done (dialogChoice); });

    if (size == 0)
        return 0;

    const auto& names = PresetBridge::functionNames();
    const auto name = names[data[0] % names.size()];
    const auto text = vchorus_fuzz::textOf (data + 1, size - 1);

    juce::Array<juce::var> arguments;
    const auto parsed = vchorus::parseBoundedJson (text);
    if (auto* array = parsed.getArray())
        arguments = *array;
    else if (! parsed.isVoid())
        arguments.add (parsed);
    else
        arguments.add (text);

    // The dialog's answer: cancelled for an empty rest, else a file outside the presets
    // (in the sandbox, beside home) named after the text and holding the bytes.
    dialogChoice = juce::File();
    if (size > 1)
    {
        const auto stem = juce::File::createLegalFileName (text.substring (0, 40)).trim();
        dialogChoice = environment.sandbox.getChildFile ("picked").getChildFile ((stem.isEmpty() ? juce::String ("x") : stem) + ".json");
        dialogChoice.getParentDirectory().createDirectory();
        dialogChoice.replaceWithData (data + 1, size - 1);
    }

    int completions = 0;
    juce::var result;
    bridge->invoke (name, arguments, [&] (const juce::var& r) { ++completions; result = r; });

    vchorus_fuzz::check (completions == 1, "a call did not complete exactly once");

    if (name == "getPresetList")
        vchorus_fuzz::check (result.isArray(), "getPresetList gave no array");
    else if (name == "getCurrentPreset" || name == "selectNextPreset" || name == "selectPreviousPreset")
        vchorus_fuzz::check (result.isString(), "a name function gave no string");
    else if (name == "savePresetWithDialog" || name == "loadPresetFromFile")
        vchorus_fuzz::check (result.hasProperty ("success") && result["name"].isString(), "a dialog function gave no result object");
    else
        vchorus_fuzz::check (result.isBool(), "a preset function gave no boolean");

    environment.sandbox.getChildFile ("picked").deleteRecursively();
    vchorus_fuzz::checkNothingWrittenOutsideThePresets();
    vchorus_fuzz::checkSoundAfter (*processor);
    return 0;
}
