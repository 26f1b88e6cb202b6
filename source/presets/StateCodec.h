// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The plug-in's state as hosts keep it: the parameter tree as XML, the current preset's
    name as an attribute of its root and, when the store has one, a custom state as JSON
    in a child; wrapped as AudioProcessor::copyXmlToBinary wraps XML. The blob comes back
    from a project file, which may be damaged or made to do harm: reading refuses what
    JUCE's parsers should not see (see BoundedParsing.h). */
namespace vchorus::state_codec
{
struct State
{
    /** The parameter tree, or an invalid tree when the root is not a parameter tree of
        the expected type (state from another plug-in that shares the wrapper). */
    juce::ValueTree parameters;

    /** The preset's name, when the state names one. */
    std::optional<juce::String> presetName;

    /** The custom state, or void when there is none or its JSON is refused. */
    juce::var custom;
};

juce::MemoryBlock write (const juce::ValueTree& parameters, const juce::String& presetName, const juce::var& custom);

/** The state in a blob, or nothing when the blob holds no state that may be read. */
std::optional<State> read (const void* data, int sizeInBytes, const juce::Identifier& parametersType);
} // namespace vchorus::state_codec
