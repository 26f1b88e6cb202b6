// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ExpectedParameters.h"
#include "PluginProcessor.h"

#include <array>
#include <cmath>
#include <iterator>

namespace testing_helpers
{
/** A parameter's value in its own units (Hz, voices...), as the audio callback reads it. */
inline float plainValue (VChorusAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** Moves a parameter to a value in its own units, the way a host's automation does. */
inline void setPlainValue (VChorusAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Every parameter's value, to show that something left them all alone. */
inline std::array<float, std::size (expectedParameters)> allPlainValues (VChorusAudioProcessor& processor)
{
    std::array<float, std::size (expectedParameters)> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plainValue (processor, expectedParameters[i].id);
    return values;
}

//==============================================================================
// The state a host keeps in its project: "VC2!", the XML's length in bytes
// (little-endian), the XML text and a terminating zero.

inline juce::MemoryBlock stateOf (VChorusAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

inline void restore (VChorusAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** Wraps XML text as a state blob; lengthAdjustment makes the length field lie. */
inline juce::MemoryBlock wrapState (const juce::String& xmlText, int lengthAdjustment = 0)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356); // "VC2!"
    out.writeInt ((int) xmlText.getNumBytesAsUTF8() + lengthAdjustment);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}

/** The XML text of a well-formed blob. */
inline juce::String xmlTextOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

inline constexpr const char* xmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

//==============================================================================
// Driving the audio callback

/** Runs the whole buffer through the processor in blocks of blockSize samples (the last
    one shorter), as a host's audio callback would, on views of the same memory. */
inline void processInBlocks (VChorusAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer, int from = 0)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = from; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace testing_helpers
