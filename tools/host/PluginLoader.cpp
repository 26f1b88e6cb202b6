// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginLoader.h"

namespace vchorus::host
{

PluginLoader::PluginLoader()
{
    // Registers every format this JUCE build can host; findFormat can only return formats added
    // here.
    formats.addDefaultFormats();
}

juce::AudioPluginFormat* PluginLoader::findFormat (const juce::String& name) const
{
    // Matches the format's own name exactly, such as "VST3" or "LV2".
    for (auto* format : formats.getFormats())
        if (format->getName() == name)
            return format;

    return nullptr;
}

LoadedPlugin PluginLoader::load (const juce::String& formatName, const juce::String& fileOrIdentifier, double sampleRate, int blockSize)
{
    LoadedPlugin result;
    auto* format = findFormat (formatName);

    if (format == nullptr)
    {
        result.error = "this host has no " + formatName + " support";
        return result;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    // Fills found with every plug-in type the file or identifier holds.
    format->findAllTypesForFile (found, fileOrIdentifier);

    if (found.isEmpty())
    {
        result.error = "no " + formatName + " plug-in found at " + fileOrIdentifier;
        return result;
    }

    // When several types are found, only the first is instantiated.
    result.description = *found.getFirst();
    // On failure the instance is null, and the format manager writes its reason into result.error.
    result.instance = formats.createPluginInstance (result.description, sampleRate, blockSize, result.error);
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

} // namespace vchorus::host
