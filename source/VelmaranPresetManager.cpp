/*
 * Presets are JSON files kept in a Factory and a User folder under the home folder's
 * Library/<plugin name>/Presets. Listing merges both folders, loading looks in Factory before User
 * and pushes each stored value to its parameter through the host, and saving writes every ranged
 * parameter's normalised value into the User folder. Factory files come from definitions and carry
 * a factory flag. A custom-state callback pair lets the owner add its own data to each file and
 * read it back.
 */
#include "VelmaranPresetManager.h"
#include "Diagnostics.h"

namespace
{
// Returns file names without the extension, found by a case-insensitive match on the extension.
// Only the folder's own files are searched, not its subfolders, and a missing folder gives an
// empty list.
juce::StringArray presetNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    if (! folder.isDirectory())
        return names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file.getFileName().endsWithIgnoreCase (VelmaranPresetManager::fileExtension))
            names.add (file.getFileName().dropLastCharacters (VelmaranPresetManager::fileExtension.length()));
    }

    return names;
}
} // namespace

VelmaranPresetManager::VelmaranPresetManager (juce::AudioProcessorValueTreeState& parameterTree, const juce::String& nameOfPlugin)
    : valueTreeState (parameterTree),
      pluginName (nameOfPlugin)
{
}

juce::File VelmaranPresetManager::getPresetsDirectory() const
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("Library")
        .getChildFile (pluginName)
        .getChildFile ("Presets");
}

juce::File VelmaranPresetManager::getFactoryFolder() const { return getPresetsDirectory().getChildFile ("Factory"); }
juce::File VelmaranPresetManager::getUserFolder() const { return getPresetsDirectory().getChildFile ("User"); }

juce::File VelmaranPresetManager::presetFile (const juce::File& folder, const juce::String& name) const
{
    return folder.getChildFile (name + fileExtension);
}

bool VelmaranPresetManager::isValidPresetName (const juce::String& name)
{
    // These rules keep a name inside its folder: no hidden or dot names, no separators and no
    // absolute paths.
    if (name.isEmpty() || name.startsWithChar ('.') || name.containsAnyOf ("/\\") || juce::File::isAbsolutePath (name))
        return false;

    // Control characters below 0x20 and DEL are refused as well.
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

// Returns true when the name is refused, after logging it, so callers bail out on true.
bool VelmaranPresetManager::refuseInvalidName (const juce::String& name) const
{
    if (isValidPresetName (name))
        return false;

    vchorus::writeDiagnosticLine (logPrefix + "Invalid preset name: " + name);
    return true;
}

juce::StringArray VelmaranPresetManager::getPresetList() const
{
    auto list = presetNamesIn (getFactoryFolder());

    // A user preset named like a factory one (compared ignoring case) is listed once. Loading then
    // finds the factory file.
    for (const auto& name : presetNamesIn (getUserFolder()))
        if (! list.contains (name, false))
            list.add (name);

    // A file the store could never load (".hidden.json", say) is no preset to offer.
    for (auto i = list.size(); --i >= 0;)
        if (! isValidPresetName (list[i]))
            list.remove (i);

    // Sorted ignoring case.
    list.sort (true);
    return list;
}

bool VelmaranPresetManager::isFactoryPreset (const juce::String& name) const
{
    // The name is checked before it can become a path.
    return isValidPresetName (name) && presetFile (getFactoryFolder(), name).existsAsFile();
}

bool VelmaranPresetManager::loadPreset (const juce::String& name)
{
    if (name.isEmpty() || refuseInvalidName (name))
        return false;

    // Factory wins: with "Warm" in both folders, the user's Warm.json is never loaded.
    auto file = presetFile (getFactoryFolder(), name);
    if (! file.existsAsFile())
        file = presetFile (getUserFolder(), name);

    if (! file.existsAsFile())
    {
        vchorus::writeDiagnosticLine (logPrefix + "Preset not found: " + name);
        return false;
    }

    // Unreadable JSON parses to a void var, which applyPresetJson refuses. The current preset name
    // then stays as it was.
    if (! applyPresetJson (juce::JSON::parse (file.loadFileAsString())))
        return false;

    currentPresetName = name;
    vchorus::writeDiagnosticLine (logPrefix + "Preset loaded: " + name);
    return true;
}

bool VelmaranPresetManager::applyPresetJson (const juce::var& json)
{
    // JUCE counts arrays as objects too; a preset is a JSON object proper.
    if (json.getDynamicObject() == nullptr)
        return false;

    if (auto* values = json.getProperty ("parameters", {}).getDynamicObject())
    {
        for (const auto& [id, value] : values->getProperties())
        {
            // Values are normalised, as savePreset writes them from getValue.
            const auto normalised = (float) (double) value;

            // NaN would slip past the parameter's clamp and reach the audio; skip it.
            if (std::isnan (normalised))
                continue;

            // Ids with no matching parameter are skipped, so a file with extra or old ids still
            // loads the rest.
            if (auto* parameter = valueTreeState.getParameter (id.toString()))
                parameter->setValueNotifyingHost (normalised);
        }
    }

    // Custom state is passed on only when both the callback and the key exist.
    if (setCustomState && json.hasProperty ("customState"))
        setCustomState (json["customState"]);

    return true;
}

bool VelmaranPresetManager::savePreset (const juce::String& name)
{
    if (name.isEmpty() || refuseInvalidName (name))
        return false;

    // A factory name can never be saved, so the shadowing described in loadPreset cannot arise
    // from this method.
    if (isFactoryPreset (name))
    {
        vchorus::writeDiagnosticLine (logPrefix + "Cannot overwrite factory preset: " + name);
        return false;
    }

    getUserFolder().createDirectory();

    // Handed to a var in presetDocument, which counts references to it from then on.
    auto* values = new juce::DynamicObject();
    for (auto* parameter : valueTreeState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values->setProperty (ranged->getParameterID(), (double) ranged->getValue());

    // Without a getter the state is void, and the file then has no customState key.
    const auto document = presetDocument (values, getCustomState ? getCustomState() : juce::var(), false);

    // A failed write returns false and leaves the current name unchanged.
    if (! presetFile (getUserFolder(), name).replaceWithText (toPresetText (document)))
        return false;

    currentPresetName = name;
    vchorus::writeDiagnosticLine (logPrefix + "Preset saved: " + name);
    return true;
}

void VelmaranPresetManager::writeFactoryPresets (const std::vector<FactoryPresetDef>& definitions) const
{
    getFactoryFolder().createDirectory();

    for (const auto& definition : definitions)
    {
        auto* values = new juce::DynamicObject();
        for (const auto& [id, value] : definition.parameterValues)
            values->setProperty (id, (double) value);

        const auto document = presetDocument (values, definition.customState, true);

        // A failed write leaves that preset out of the list; there is no one to tell.
        presetFile (getFactoryFolder(), definition.name).replaceWithText (toPresetText (document));
    }

    // Logs how many definitions were given, not how many files were written.
    vchorus::writeDiagnosticLine (logPrefix + "Factory presets initialized: " + juce::String ((int) definitions.size()));
}

juce::var VelmaranPresetManager::presetDocument (juce::DynamicObject* parameterValues, const juce::var& customState, bool factory) const
{
    // Keys in the order every preset file has them.
    auto* document = new juce::DynamicObject();
    document->setProperty ("parameters", juce::var (parameterValues));
    if (! customState.isVoid())
        document->setProperty ("customState", customState);
    // applyPresetJson reads neither version nor plugin. They are written for reference only.
    document->setProperty ("version", presetVersion);
    document->setProperty ("plugin", pluginName);
    if (factory)
        document->setProperty ("factory", true);
    return juce::var (document);
}

juce::String VelmaranPresetManager::toPresetText (const juce::var& document)
{
    // Written on one line, with up to 15 decimal places so that the values read back almost
    // exactly.
    return juce::JSON::toString (document, true, 15);
}
