// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VelmaranPresetManager.h"
#include "BoundedParsing.h"
#include "Diagnostics.h"

#include <cstdlib>
#include <filesystem>

namespace
{
juce::StringArray presetNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    // Read with std::filesystem rather than JUCE's iterator, which makes a juce::String of
    // every entry's name at once: a name that is not UTF-8 (written by some other tool)
    // would send JUCE's string code past its end. Such names are skipped unread; they
    // could never be valid preset names anyway.
    std::error_code error;
    const std::filesystem::path path (folder.getFullPathName().toStdString());
    if (! std::filesystem::is_directory (path, error))
        return names;

    for (std::filesystem::directory_iterator entry (path, error), end; ! error && entry != end; entry.increment (error))
    {
        // Everything but folders counts as a file, as for JUCE (a link that leads nowhere too).
        std::error_code statError;
        if (entry->is_directory (statError))
            continue;

        const auto fileName = entry->path().filename().string();
        if (! vchorus::isStrictUtf8 (fileName.data(), fileName.size()))
            continue;

        const auto name = juce::String::fromUTF8 (fileName.data(), (int) fileName.size());
        if (name.endsWithIgnoreCase (VelmaranPresetManager::fileExtension))
            names.add (name.dropLastCharacters (VelmaranPresetManager::fileExtension.length()));
    }

    return names;
}
} // namespace

VelmaranPresetManager::VelmaranPresetManager (juce::AudioProcessorValueTreeState& parameterTree, const juce::String& nameOfPlugin,
                                              const juce::File& presetsFolder)
    : valueTreeState (parameterTree),
      pluginName (nameOfPlugin),
      givenPresetsFolder (presetsFolder)
{
}

namespace
{
juce::String environmentVariable (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// Where a user's data lives: on Linux the XDG data folder (a relative $XDG_DATA_HOME
// is to be ignored, the XDG specification says), on macOS the Library folder.
juce::File userDataFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
   #if JUCE_LINUX || JUCE_BSD
    const auto xdg = environmentVariable ("XDG_DATA_HOME");
    return juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : home.getChildFile (".local/share");
   #else
    return home.getChildFile ("Library");
   #endif
}
} // namespace

const VelmaranPresetManager::Folders& VelmaranPresetManager::currentFolders() const
{
    // JUCE's home folder is $HOME's, so the home is read as JUCE reads it; with the data
    // folder it names, it is the key of the folders made.
    const auto belowHome = givenPresetsFolder.getFullPathName().isEmpty();
    const auto home = belowHome ? (environmentVariable ("HOME") + "\n" + environmentVariable ("XDG_DATA_HOME")).toStdString() : std::string();
    if (folders.has_value() && folders->home == home)
        return *folders;

    const auto presets = belowHome ? userDataFolder().getChildFile (pluginName).getChildFile ("Presets") : givenPresetsFolder;
    const auto factory = presets.getChildFile ("Factory"), user = presets.getChildFile ("User");
    folders = Folders { home, presets, factory, user,
                        std::filesystem::path (factory.getFullPathName().toStdString()),
                        std::filesystem::path (user.getFullPathName().toStdString()) };
    return *folders;
}

juce::File VelmaranPresetManager::getPresetsDirectory() const { return currentFolders().presets; }
juce::File VelmaranPresetManager::getFactoryFolder() const { return currentFolders().factory; }
juce::File VelmaranPresetManager::getUserFolder() const { return currentFolders().user; }

juce::File VelmaranPresetManager::presetFile (const juce::File& folder, const juce::String& name) const
{
    return folder.getChildFile (name + fileExtension);
}

bool VelmaranPresetManager::isValidPresetName (const juce::String& name)
{
    // A name read from a file name on disk can hold bytes that are not UTF-8, on which
    // JUCE's path handling reads past the text or never finishes.
    if (! vchorus::isStrictUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()))
        return false;

    if (name.isEmpty() || name.startsWithChar ('.') || name.containsAnyOf ("/\\") || juce::File::isAbsolutePath (name))
        return false;

    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool VelmaranPresetManager::isWritableUserPresetName (const juce::String& name, const char* action) const
{
    // An empty name is refused silently: the page sends one when nothing is selected.
    if (name.isEmpty() || refuseInvalidName (name))
        return false;

    if (isFactoryPreset (name))
    {
        vchorus::writeDiagnosticLine (logPrefix + "Cannot " + action + " factory preset: " + name);
        return false;
    }
    return true;
}

bool VelmaranPresetManager::refuseInvalidName (const juce::String& name) const
{
    if (isValidPresetName (name))
        return false;

    vchorus::writeDiagnosticLine (logPrefix + "Invalid preset name: " + name);
    return true;
}

namespace
{
// File times come from the kernel's coarse clock, which moves in ticks of up to 10 ms;
// two changes within one tick can leave a folder's time where it was.
constexpr auto clockTick = std::chrono::milliseconds (50);

std::filesystem::file_time_type modificationTime (const std::filesystem::path& folder)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time (folder, error);
    return error ? std::filesystem::file_time_type::min() : time;
}
} // namespace

const juce::StringArray& VelmaranPresetManager::getPresetList() const
{
    // The moment of listing is taken first, so a change while listing counts as after it.
    const auto now = std::filesystem::file_time_type::clock::now();
    const auto& current = currentFolders();
    const auto &factory = current.factory, &user = current.user;
    const auto factoryTime = modificationTime (current.factoryPath), userTime = modificationTime (current.userPath);

    if (listedFolders.has_value() && listedFolders->factory == factory && listedFolders->user == user
        && listedFolders->factoryTime == factoryTime && listedFolders->userTime == userTime
        && listedFolders->listedAt - std::max (factoryTime, userTime) > clockTick)
        return listedFolders->names;

    listedFolders = ListedFolders { factory, user, factoryTime, userTime, now, listPresetFolders() };
    return listedFolders->names;
}

juce::StringArray VelmaranPresetManager::listPresetFolders() const
{
    const auto factoryNames = presetNamesIn (getFactoryFolder());
    auto list = factoryNames;

    // Names within one folder are distinct file names, so only the factory's can repeat;
    // searching the growing list instead would cost the square of the user presets.
    for (const auto& name : presetNamesIn (getUserFolder()))
        if (! factoryNames.contains (name, false))
            list.add (name);

    // A file the store could never load (".hidden.json", say) is no preset to offer.
    for (auto i = list.size(); --i >= 0;)
        if (! isValidPresetName (list[i]))
            list.remove (i);

    list.sort (true);
    return list;
}

bool VelmaranPresetManager::isFactoryPreset (const juce::String& name) const
{
    return isValidPresetName (name) && presetFile (getFactoryFolder(), name).existsAsFile();
}

bool VelmaranPresetManager::loadPreset (const juce::String& name)
{
    if (name.isEmpty() || refuseInvalidName (name))
        return false;

    auto file = presetFile (getFactoryFolder(), name);
    if (! file.existsAsFile())
        file = presetFile (getUserFolder(), name);

    if (! file.existsAsFile())
    {
        vchorus::writeDiagnosticLine (logPrefix + "Preset not found: " + name);
        return false;
    }

    if (! applyPresetJson (readPresetFile (file)))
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
            const auto normalised = (float) (double) value;

            // NaN would slip past the parameter's clamp and reach the audio; skip it.
            if (std::isnan (normalised))
                continue;

            // Each change is a gesture of its own, as hosts expect of any edit they did
            // not make themselves: a host records it, and marks its session changed. A
            // value that stays (compared as the parameter snaps it) is left untouched.
            auto* parameter = valueTreeState.getParameter (id.toString());
            if (parameter != nullptr && ! juce::approximatelyEqual (parameter->convertFrom0to1 (parameter->getValue()), parameter->convertFrom0to1 (normalised)))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (normalised);
                parameter->endChangeGesture();
            }
        }
    }

    if (setCustomState && json.hasProperty ("customState"))
        setCustomState (json["customState"]);

    return true;
}

bool VelmaranPresetManager::savePreset (const juce::String& name)
{
    if (! isWritableUserPresetName (name, "overwrite"))
        return false;

    // A failure here (a file where the folder should be, say) shows up as a failed write.
    getUserFolder().createDirectory();

    auto* values = new juce::DynamicObject();
    for (auto* parameter : valueTreeState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values->setProperty (ranged->getParameterID(), (double) ranged->getValue());

    const auto document = presetDocument (values, getCustomState ? getCustomState() : juce::var(), false);

    juce::String failureReason;
    if (! replaceFileWithText (presetFile (getUserFolder(), name), toPresetText (document), failureReason))
    {
        vchorus::writeDiagnosticLine (logPrefix + "Could not write preset: " + name + " (" + failureReason + ")");
        return false;
    }

    presetFilesChanged();
    currentPresetName = name;
    vchorus::writeDiagnosticLine (logPrefix + "Preset saved: " + name);
    return true;
}

juce::File VelmaranPresetManager::getEarlierPresetsDirectory() const
{
   #if JUCE_LINUX || JUCE_BSD
    if (givenPresetsFolder.getFullPathName().isEmpty())
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library").getChildFile (pluginName).getChildFile ("Presets");
   #endif
    return {};
}

void VelmaranPresetManager::moveEarlierUserPresets() const
{
    const auto earlier = getEarlierPresetsDirectory();
    if (earlier == juce::File() || ! earlier.isDirectory())
        return;

    // An earlier version that never saved a preset left its factory bank alone, with no
    // user folder: that goes too.
    const auto earlierUser = earlier.getChildFile ("User");
    if (earlierUser.isDirectory())
    {
        std::error_code error;
        const std::filesystem::directory_iterator readable (std::filesystem::path (earlierUser.getFullPathName().toStdString()), error);
        if (error)
        {
            vchorus::writeDiagnosticLine (logPrefix + "Cannot read the earlier presets folder: " + earlierUser.getFullPathName());
            return;
        }

        for (const auto& name : presetNamesIn (earlierUser))
            if (isValidPresetName (name))
                moveEarlierUserPreset (earlierUser, name);
        presetFilesChanged();

        if (! std::filesystem::is_empty (std::filesystem::path (earlierUser.getFullPathName().toStdString()), error) || error)
            return;
    }
    removeWhatIsLeftOfOurs (earlier);
}

void VelmaranPresetManager::moveEarlierUserPreset (const juce::File& earlierUser, const juce::String& name) const
{
    // A name already taken here keeps both presets: the earlier one gets a number.
    auto newName = name;
    for (int number = 2; presetFile (getUserFolder(), newName).exists(); ++number)
        newName = name + " (" + juce::String (number) + ")";

    getUserFolder().createDirectory();
    if (presetFile (earlierUser, name).moveFileTo (presetFile (getUserFolder(), newName)))
        vchorus::writeDiagnosticLine (logPrefix + "Preset moved from " + earlierUser.getFullPathName() + ": " + name
                                      + (newName == name ? juce::String() : " (now " + newName + ")"));
    else
        vchorus::writeDiagnosticLine (logPrefix + "Could not move preset " + presetFile (earlierUser, name).getFullPathName());
}

void VelmaranPresetManager::removeWhatIsLeftOfOurs (const juce::File& earlier) const
{
    // What is left there is ours alone (an empty user folder, the factory bank written
    // there once): it goes, with the folders it leaves empty, ~/Library too if it is.
    const auto earlierFactory = earlier.getChildFile ("Factory");
    for (const auto& file : earlierFactory.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (! (file.existsAsFile() && file.hasFileExtension (fileExtension) && isFactoryPreset (file.getFileNameWithoutExtension())))
            return;

    earlierFactory.deleteRecursively();
    earlier.getChildFile ("User").deleteFile();
    for (auto folder = earlier; folder.getFileName() != "" && folder != juce::File::getSpecialLocation (juce::File::userHomeDirectory); folder = folder.getParentDirectory())
        if (! folder.deleteFile()) // removes a folder only when it is empty
            break;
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
        juce::String ignoredReason;
        replaceFileWithText (presetFile (getFactoryFolder(), definition.name), toPresetText (document), ignoredReason);
    }

    presetFilesChanged();
    vchorus::writeDiagnosticLine (logPrefix + "Factory presets initialized: " + juce::String ((int) definitions.size()));
}

juce::var VelmaranPresetManager::presetDocument (juce::DynamicObject* parameterValues, const juce::var& customState, bool factory) const
{
    // Keys in the order every preset file has them.
    auto* document = new juce::DynamicObject();
    document->setProperty ("parameters", juce::var (parameterValues));
    if (! customState.isVoid())
        document->setProperty ("customState", customState);
    document->setProperty ("version", presetVersion);
    document->setProperty ("plugin", pluginName);
    if (factory)
        document->setProperty ("factory", true);
    return juce::var (document);
}

juce::String VelmaranPresetManager::toPresetText (const juce::var& document)
{
    return juce::JSON::toString (document, true, 15);
}

juce::var VelmaranPresetManager::readPresetFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    // Reading a pipe would wait for a writer for ever, and a device such as /dev/zero never ends.
    std::error_code error;
    if (! std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error))
    {
        vchorus::writeDiagnosticLine (logPrefix + "Not a regular file: " + path);
        return {};
    }

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        vchorus::writeDiagnosticLine (logPrefix + "Could not read preset file: " + path + " (" + stream.getStatus().getErrorMessage() + ")");
        return {};
    }

    // Read one byte past the limit, so a file that grows meanwhile is still caught.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, maxPresetFileBytes + 1);
    if ((juce::int64) bytes.getSize() > maxPresetFileBytes)
    {
        vchorus::writeDiagnosticLine (logPrefix + "Preset file too large: " + path);
        return {};
    }

    // As File::loadFileAsString reads it: UTF-8, or UTF-16 with a byte order mark.
    juce::MemoryInputStream text (bytes, false);
    const auto content = text.readEntireStreamAsString();

    switch (vchorus::checkJsonText (content.toRawUTF8(), content.getNumBytesAsUTF8()))
    {
        case vchorus::JsonRefusal::none: return juce::JSON::parse (content);
        case vchorus::JsonRefusal::notUtf8: vchorus::writeDiagnosticLine (logPrefix + "Preset file is not UTF-8 text: " + path); break;
        case vchorus::JsonRefusal::nestedTooDeep: vchorus::writeDiagnosticLine (logPrefix + "Preset file nested too deeply: " + path); break;
        case vchorus::JsonRefusal::longNumber: vchorus::writeDiagnosticLine (logPrefix + "Preset file holds a number too long to read: " + path); break;
    }

    return {};
}

bool VelmaranPresetManager::replaceFileWithText (const juce::File& target, const juce::String& text, juce::String& failureReason)
{
    // File::replaceWithText moves its temporary file over the target even when writing
    // it failed half-way, which would replace a good preset with a truncated one.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto expectedBytes = (juce::int64) text.getNumBytesAsUTF8();

    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
        {
            failureReason = out.getStatus().getErrorMessage();
            return false;
        }

        const auto written = out.write (text.toRawUTF8(), (size_t) expectedBytes);
        out.flush();

        if (! written || out.getStatus().failed())
        {
            failureReason = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("write failed");
            return false;
        }
    }

    if (temporary.getFile().getSize() != expectedBytes)
    {
        failureReason = "incomplete write";
        return false;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        failureReason = "could not replace " + target.getFullPathName();
        return false;
    }

    return true;
}

bool VelmaranPresetManager::deletePreset (const juce::String& name)
{
    if (! isWritableUserPresetName (name, "delete"))
        return false;

    const auto file = presetFile (getUserFolder(), name);
    if (! file.existsAsFile() || ! file.deleteFile())
        return false;

    presetFilesChanged();

    if (name == currentPresetName)
        currentPresetName = defaultPresetName;

    return true;
}

bool VelmaranPresetManager::loadPresetFromFile (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
    {
        vchorus::writeDiagnosticLine (logPrefix + "File not found: " + path);
        return false;
    }

    // The stem becomes the current preset name, which a later save would use as a file name.
    if (refuseInvalidName (stem))
        return false;

    if (! applyPresetJson (readPresetFile (file)))
    {
        vchorus::writeDiagnosticLine (logPrefix + "Failed to parse preset file: " + path);
        return false;
    }

    currentPresetName = stem;
    vchorus::writeDiagnosticLine (logPrefix + "Preset loaded from file: " + path);
    return true;
}
