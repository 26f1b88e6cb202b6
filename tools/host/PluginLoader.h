// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vchorus::host
{

/** A plug-in loaded from its binary, as a host loads it, with what the host learnt. */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;
};

/** Finds and instantiates plug-ins through JUCE's VST3 and LV2 hosting. */
class PluginLoader
{
public:
    PluginLoader();

    /** formatName is "VST3" or "LV2"; fileOrIdentifier a bundle path, or an LV2 URI. */
    LoadedPlugin load (const juce::String& formatName, const juce::String& fileOrIdentifier, double sampleRate, int blockSize);

private:
    juce::AudioPluginFormat* findFormat (const juce::String& name) const;

    juce::AudioPluginFormatManager formats;
};

/** The hosted parameter whose name matches, or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

} // namespace vchorus::host
