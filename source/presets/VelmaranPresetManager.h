// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

/** The preset store: single-line JSON files of normalised parameter values, in a
    factory folder (written by the plug-in, never overwritten through the store) and a
    user folder, below a presets folder: <user data>/<plug-in name>/Presets, where the
    user data folder is $XDG_DATA_HOME (~/.local/share) on Linux and ~/Library on macOS,
    unless the store is given another (tests give a temporary one). No preset data is
    kept: every load reads its file afresh. The list of names is kept only while neither
    folder has changed since it was read (see getPresetList). Message thread only. */
class VelmaranPresetManager
{
public:
    struct FactoryPresetDef
    {
        juce::String name;
        std::map<juce::String, float> parameterValues; // ordered by ID, as the factory files list them
        juce::var customState;
    };

    /** Without a presets folder, the store follows the user's home folder as it is at
        each call. */
    VelmaranPresetManager (juce::AudioProcessorValueTreeState& parameterTree, const juce::String& nameOfPlugin,
                           const juce::File& presetsFolder = {});

    juce::File getPresetsDirectory() const;

    /** Where earlier versions kept presets on Linux (~/Library/<plug-in name>/Presets);
        none elsewhere, or when the store was given a folder. */
    juce::File getEarlierPresetsDirectory() const;

    /** Moves the user presets an earlier version kept in the earlier folder into the user
        folder, each under its own name or, where that is taken, the name with a number;
        then removes what is left there of ours alone. An unreadable earlier folder is left
        as it is, with one diagnostic line. */
    void moveEarlierUserPresets() const;
    juce::File getFactoryFolder() const;
    juce::File getUserFolder() const;

    /** The names in both folders, sorted; a name in both counts once. Follows the
        folders at the moment of the call: the last list is reused only while neither
        folder's modification time has moved and both lie more than a clock tick before
        that list was read, so a change in the same tick is never missed. The list
        stays valid until the store's next call. */
    const juce::StringArray& getPresetList() const;

    /** Drops the kept list: the store calls it whenever it writes or deletes a preset
        file, so the next list shows the change at once. */
    void presetFilesChanged() const noexcept { listedFolders.reset(); }
    bool isFactoryPreset (const juce::String& name) const;
    bool loadPreset (const juce::String& name);
    bool applyPresetJson (const juce::var& json);
    bool savePreset (const juce::String& name);

    /** Deletes a user preset's file; a factory preset, an invalid name or a missing file
        is refused. Deleting the current preset makes "Default" current. */
    bool deletePreset (const juce::String& name);

    /** Loads a preset file from anywhere the user picked; its name (the file name without
        extension) becomes current, so it must be a valid preset name. */
    bool loadPresetFromFile (const juce::File& file);

    /** Writes the factory bank's files, whatever is in the folder; the caller decides when. */
    void writeFactoryPresets (const std::vector<FactoryPresetDef>& definitions) const;

    /** A preset name becomes a file name, and names come from the page, typed by the
        user: a name that could reach outside its folder, or hide its file, is refused. */
    static bool isValidPresetName (const juce::String& name);

    /** The preset file text: one line, the JSON writer's single-line style. */
    static juce::String toPresetText (const juce::var& document);

    /** Reads and parses a preset file from a preset folder or anywhere the user points.
        Something that is no regular file (a pipe, a device, a symlink loop), a file
        larger than maxPresetFileBytes or one nested too deeply to parse safely gives a
        void value and one diagnostic line; text that is not JSON gives a void value. */
    static juce::var readPresetFile (const juce::File& file);

    /** Replaces the file with the text as a whole: the text goes into a hidden file
        beside it, and only a complete write is moved over the target, so a full disk
        or a failed write never costs the previous file. On failure, says why. */
    static bool replaceFileWithText (const juce::File& target, const juce::String& text, juce::String& failureReason);

    /** A preset file is a few hundred bytes; a file far larger is no preset. */
    static constexpr juce::int64 maxPresetFileBytes = 1 << 20;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::String pluginName;
    static inline const juce::String defaultPresetName { "Default" };
    static inline const juce::String logPrefix { "[PresetManager] " };

    juce::String currentPresetName { defaultPresetName };
    std::function<juce::var()> getCustomState;
    std::function<void (const juce::var&)> setCustomState;

    static inline const juce::String fileExtension { ".json" };
    static inline const juce::String presetVersion { "1.0.0" };

private:
    void moveEarlierUserPreset (const juce::File& earlierUser, const juce::String& name) const;
    void removeWhatIsLeftOfOurs (const juce::File& earlier) const;
    struct Folders
    {
        std::string home;
        juce::File presets, factory, user;
        std::filesystem::path factoryPath, userPath;
    };

    struct ListedFolders
    {
        juce::File factory, user;
        std::filesystem::file_time_type factoryTime, userTime, listedAt;
        juce::StringArray names;
    };

    const Folders& currentFolders() const;
    juce::StringArray listPresetFolders() const;

    juce::File givenPresetsFolder; // none: below the home folder

    // Every program call checks the folders; making their paths again each time was most
    // of what a call cost, so they are made again only when the home folder changes.
    mutable std::optional<Folders> folders;

    // Hosts ask every program's name when an instance starts, so a list read afresh for
    // each of thousands of presets would cost seconds.
    mutable std::optional<ListedFolders> listedFolders;

    juce::File presetFile (const juce::File& folder, const juce::String& name) const;
    juce::var presetDocument (juce::DynamicObject* parameterValues, const juce::var& customState, bool factory) const;
    bool refuseInvalidName (const juce::String& name) const;

    /** Whether a user preset file may be written or deleted under this name; says why
        not (but for an empty name) in one diagnostic line naming the action. */
    bool isWritableUserPresetName (const juce::String& name, const char* action) const;
};
