/*
 * Answers the editor page's named preset calls, each reply going to a completion as one var.
 * invoke matches the name and hands simple queries and name-taking calls to the preset store. The
 * two dialog calls go to the injected launcher, and its callback completes later with an object
 * holding success and name. Deleting and stepping through the list are built here from the store's
 * list, user folder and current preset name.
 */
#include "PresetBridge.h"
#include "Diagnostics.h"

PresetBridge::PresetBridge (VelmaranPresetManager& store, DialogLauncher launcher)
    : presets (store),
      launchDialog (std::move (launcher))
{
}

// The names invoke answers to, built once on first use.
const juce::StringArray& PresetBridge::functionNames()
{
    static const juce::StringArray names { "savePreset", "loadPreset", "getPresetList", "getCurrentPreset", "selectNextPreset",
                                           "selectPreviousPreset", "deletePreset", "isFactoryPreset", "savePresetWithDialog", "loadPresetFromFile" };
    return names;
}

void PresetBridge::invoke (const juce::String& name, const juce::Array<juce::var>& arguments, Completion completion)
{
    if (name == "savePresetWithDialog")
        return saveWithDialog (std::move (completion));

    if (name == "loadPresetFromFile")
        return loadFromFile (std::move (completion));

    if (name == "getPresetList")
        return completion (juce::var (presets.getPresetList()));

    if (name == "getCurrentPreset")
        return completion (presets.currentPresetName);

    // Both names share one step: next moves forward by one, previous back by one, wrapping at
    // either end.
    if (name == "selectNextPreset" || name == "selectPreviousPreset")
        return completion (stepThroughList (name == "selectNextPreset" ? 1 : -1));

    // The rest take a preset name, the first argument as text.
    if (arguments.isEmpty())
        return completion (false);

    const auto presetName = arguments.getReference (0).toString();

    if (name == "savePreset")
        return completion (presets.savePreset (presetName));
    if (name == "loadPreset")
        return completion (presets.loadPreset (presetName));
    if (name == "isFactoryPreset")
        return completion (presets.isFactoryPreset (presetName));
    if (name == "deletePreset")
        return completion (deletePreset (presetName));

    jassertfalse; // only registered names arrive here
}

juce::String PresetBridge::stepThroughList (int direction) const
{
    const auto& list = presets.getPresetList();
    const auto count = list.size();

    // With no presets the current name is returned as it stands.
    if (count == 0)
        return presets.currentPresetName;

    const auto index = list.indexOf (presets.currentPresetName, false);
    // A current name that is not in the list steps to the first entry, whichever the direction.
    if (index < 0)
        return list[0];

    // Adding count before the modulo keeps a step back from the first entry in range: with 5
    // presets at index 0, (0 - 1 + 5) % 5 = 4, the last one; forward from 4 gives (4 + 1 + 5) % 5
    // = 0.
    return list[(index + direction + count) % count];
}

juce::var PresetBridge::deletePreset (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    if (! VelmaranPresetManager::isValidPresetName (name))
    {
        vchorus::writeDiagnosticLine (VelmaranPresetManager::logPrefix + "Invalid preset name: " + name);
        return false;
    }

    if (presets.isFactoryPreset (name))
    {
        vchorus::writeDiagnosticLine (VelmaranPresetManager::logPrefix + "Cannot delete factory preset: " + name);
        return false;
    }

    const auto file = presets.getUserFolder().getChildFile (name + VelmaranPresetManager::fileExtension);
    // A missing file and a failed delete both answer false, with no diagnostic line and no change
    // to the store.
    if (! file.existsAsFile() || ! file.deleteFile())
        return false;

    presets.presetFilesChanged();

    // Deleting the current preset puts the default name in its place; the parameters are not
    // touched.
    if (name == presets.currentPresetName)
        presets.currentPresetName = VelmaranPresetManager::defaultPresetName;

    return true;
}

void PresetBridge::saveWithDialog (Completion completion)
{
    // The callback captures this, so the bridge must outlive any dialog it launched.
    launchDialog ({ "Save Preset", presets.getUserFolder(), true }, [this, completion] (const juce::File& chosen)
    {
        // An empty file answers failure with an empty name.
        if (chosen == juce::File())
            return completion (dialogResult (false, {}));

        // Only the stem counts: the preset goes where every user preset goes.
        const auto stem = chosen.getFileNameWithoutExtension();
        const auto saved = presets.savePreset (stem);
        // On failure the reply carries an empty name, so the page gets no name that was not saved.
        completion (dialogResult (saved, saved ? stem : juce::String()));
    });
}

void PresetBridge::loadFromFile (Completion completion)
{
    launchDialog ({ "Load Preset", presets.getUserFolder(), false }, [this, completion] (const juce::File& chosen)
    {
        if (chosen == juce::File())
            return completion (dialogResult (false, {}));

        const auto stem = chosen.getFileNameWithoutExtension();
        const auto path = chosen.getFullPathName();

        // The checks run in order: the file exists, the stem is a valid name, the contents apply.
        // The first that fails writes a line and answers failure.
        if (! chosen.existsAsFile())
        {
            vchorus::writeDiagnosticLine (VelmaranPresetManager::logPrefix + "File not found: " + path);
            return completion (dialogResult (false, {}));
        }

        // The stem becomes the current preset name, which a later save would use as a file name.
        if (! VelmaranPresetManager::isValidPresetName (stem))
        {
            vchorus::writeDiagnosticLine (VelmaranPresetManager::logPrefix + "Invalid preset name: " + stem);
            return completion (dialogResult (false, {}));
        }

        if (! presets.applyPresetJson (VelmaranPresetManager::readPresetFile (chosen)))
        {
            vchorus::writeDiagnosticLine (VelmaranPresetManager::logPrefix + "Failed to parse preset file: " + path);
            return completion (dialogResult (false, {}));
        }

        // The name is set only once the file's settings have applied, so a failed load leaves the
        // current name as it was.
        presets.currentPresetName = stem;
        vchorus::writeDiagnosticLine (VelmaranPresetManager::logPrefix + "Preset loaded from file: " + path);
        completion (dialogResult (true, stem));
    });
}

juce::var PresetBridge::dialogResult (bool success, const juce::String& name)
{
    // The var holds the object by reference count and frees it when the last var goes.
    auto* result = new juce::DynamicObject();
    result->setProperty ("success", success);
    result->setProperty ("name", name);
    return juce::var (result);
}
