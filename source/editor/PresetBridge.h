// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "presets/VelmaranPresetManager.h"

#include <functional>
#include <vector>

/** The ten native functions through which the page's preset bar works the presets.
    It answers with values only: the editor registers each function by name with its
    web view, and tests call them directly, with no web view. */
class PresetBridge
{
public:
    using Completion = std::function<void (const juce::var&)>;

    /** Opens a native file dialog and reports the chosen file, or a default File when
        the user cancels. The editor's version keeps the dialog in its fileChooser. */
    struct DialogRequest
    {
        juce::String title;
        juce::File startFolder;
        bool saving;
    };
    using DialogLauncher = std::function<void (const DialogRequest&, std::function<void (const juce::File&)>)>;

    /** The callback hears of every function that left a different preset current (a load,
        a save under a new name, a deletion of the current one), once it has answered: the
        current name is part of the plug-in's state, so the host must learn it changed. */
    PresetBridge (VelmaranPresetManager& store, DialogLauncher launcher, std::function<void()> currentPresetChanged = {});

    /** The registered names, in registration order. */
    static const juce::StringArray& functionNames();

    /** Runs one native function; the completion gets its result once (for the dialog
        functions, only when the dialog closes). */
    void invoke (const juce::String& name, const juce::Array<juce::var>& arguments, Completion completion);

private:
    /** One native function: its name on the page, and what it does. */
    struct Function
    {
        juce::String name;
        std::function<void (PresetBridge&, const juce::Array<juce::var>&, Completion)> run;
    };

    /** The ten functions, in registration order. */
    static const std::vector<Function>& functions();

    juce::String stepThroughList (int direction) const;
    void saveWithDialog (Completion completion);
    void loadFromFile (Completion completion);

    static juce::var dialogResult (bool success, const juce::String& name);

    VelmaranPresetManager& presets;
    DialogLauncher launchDialog;
    std::function<void()> onCurrentPresetChanged;
};
