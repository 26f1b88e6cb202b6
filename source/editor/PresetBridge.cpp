// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetBridge.h"

// The bridge keeps a reference to the preset manager, so the manager has to outlive it; the dialog
// launcher and the change callback are moved in and kept for the bridge's lifetime.
PresetBridge::PresetBridge (VelmaranPresetManager& store, DialogLauncher launcher, std::function<void()> currentPresetChanged)
    : presets (store),
      launchDialog (std::move (launcher)),
      onCurrentPresetChanged (std::move (currentPresetChanged))
{
}

// The table is a function-local static, built on the first call and shared by every bridge; each
// entry is handed the bridge it runs for, so no entry captures one.
const std::vector<PresetBridge::Function>& PresetBridge::functions()
{
    // Most take a preset name: the first argument, as text. Called without one, they answer false.
    const auto withName = [] (auto action)
    {
        return [action] (PresetBridge& bridge, const juce::Array<juce::var>& arguments, Completion completion)
        {
            // A call without arguments answers false at once and leaves the store untouched;
            // arguments after the first are ignored.
            if (arguments.isEmpty())
                return completion (false);
            // toString turns whatever the page sent into text, so a number such as 3 is taken as
            // the name "3".
            completion (action (bridge, arguments.getReference (0).toString()));
        };
    };
    const auto step = [] (int direction)
    {
        // The step functions answer the neighbouring preset's name and load nothing.
        return [direction] (PresetBridge& bridge, const juce::Array<juce::var>&, Completion completion)
        { completion (bridge.stepThroughList (direction)); };
    };

    static const std::vector<Function> table {
        { "savePreset", withName ([] (PresetBridge& bridge, const juce::String& name) { return juce::var (bridge.presets.savePreset (name)); }) },
        { "loadPreset", withName ([] (PresetBridge& bridge, const juce::String& name) { return juce::var (bridge.presets.loadPreset (name)); }) },
        { "getPresetList", [] (PresetBridge& bridge, const juce::Array<juce::var>&, Completion completion) { completion (juce::var (bridge.presets.getPresetList())); } },
        { "getCurrentPreset", [] (PresetBridge& bridge, const juce::Array<juce::var>&, Completion completion) { completion (bridge.presets.currentPresetName); } },
        { "selectNextPreset", step (1) },
        { "selectPreviousPreset", step (-1) },
        { "deletePreset", withName ([] (PresetBridge& bridge, const juce::String& name) { return juce::var (bridge.presets.deletePreset (name)); }) },
        { "isFactoryPreset", withName ([] (PresetBridge& bridge, const juce::String& name) { return juce::var (bridge.presets.isFactoryPreset (name)); }) },
        { "savePresetWithDialog", [] (PresetBridge& bridge, const juce::Array<juce::var>&, Completion completion) { bridge.saveWithDialog (std::move (completion)); } },
        { "loadPresetFromFile", [] (PresetBridge& bridge, const juce::Array<juce::var>&, Completion completion) { bridge.loadFromFile (std::move (completion)); } },
    };
    return table;
}

const juce::StringArray& PresetBridge::functionNames()
{
    // The names are built once from the same table that invoke searches, so every name the editor
    // registers is one that invoke can find.
    static const auto names = []
    {
        juce::StringArray list;
        for (const auto& function : functions())
            list.add (function.name);
        return list;
    }();
    return names;
}

void PresetBridge::invoke (const juce::String& name, const juce::Array<juce::var>& arguments, Completion completion)
{
    // A dialog function answers when its dialog closes: the name is compared then.
    const auto answered = [this, before = presets.currentPresetName, completion = std::move (completion)] (const juce::var& result)
    {
        completion (result);
        // The name before the call is captured when invoke runs and compared only after the answer
        // has gone out, so for a dialog the comparison uses the name from before it opened, and
        // the page has its result before the host hears of the change.
        if (presets.currentPresetName != before && onCurrentPresetChanged != nullptr)
            onCurrentPresetChanged();
    };

    // The first entry with a matching name runs, and it gets the wrapped completion rather than
    // the caller's own.
    for (const auto& function : functions())
        if (function.name == name)
            return function.run (*this, arguments, answered);

    // An unknown name gets no answer: the completion is dropped without being called.
    jassertfalse; // only registered names arrive here
}

juce::String PresetBridge::stepThroughList (int direction) const
{
    const auto& list = presets.getPresetList();
    const auto count = list.size();

    // With an empty list, the answer is the current name as it stands.
    if (count == 0)
        return presets.currentPresetName;

    const auto index = list.indexOf (presets.currentPresetName, false);
    // A current name that is not in the list (compared case-sensitively) steps to the first entry,
    // whichever the direction.
    if (index < 0)
        return list[0];

    // Adding count keeps the sum from going negative: with 4 presets at index 0, stepping back
    // gives (0 - 1 + 4) % 4 = 3, and at index 3 stepping forward gives (3 + 1 + 4) % 4 = 0.
    return list[(index + direction + count) % count];
}

void PresetBridge::saveWithDialog (Completion completion)
{
    launchDialog ({ "Save Preset", presets.getUserFolder(), true }, [this, completion] (const juce::File& chosen)
    {
        // A default File means the dialog was cancelled; the answer is then failure with an empty
        // name.
        if (chosen == juce::File())
            return completion (dialogResult (false, {}));

        // Only the stem counts: the preset goes where every user preset goes.
        const auto stem = chosen.getFileNameWithoutExtension();
        const auto saved = presets.savePreset (stem);
        // The page gets the stem back only when the save worked.
        completion (dialogResult (saved, saved ? stem : juce::String()));
    });
}

void PresetBridge::loadFromFile (Completion completion)
{
    launchDialog ({ "Load Preset", presets.getUserFolder(), false }, [this, completion] (const juce::File& chosen)
    {
        if (chosen == juce::File())
            return completion (dialogResult (false, {}));

        // The answer reads the name back from the manager after the load rather than taking it
        // from the file name.
        const auto loaded = presets.loadPresetFromFile (chosen);
        completion (dialogResult (loaded, loaded ? presets.currentPresetName : juce::String()));
    });
}

juce::var PresetBridge::dialogResult (bool success, const juce::String& name)
{
    // Once it is wrapped in the var, the reference-counted object belongs to that var, so nothing
    // here frees it.
    auto* result = new juce::DynamicObject();
    result->setProperty ("success", success);
    result->setProperty ("name", name);
    return juce::var (result);
}
