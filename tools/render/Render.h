// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vchorus::render
{

/** The hosted program whose name matches exactly; an error naming the programs the
    plug-in offers when none does. */
juce::String selectPreset (juce::AudioPluginInstance& instance, const juce::String& name);

/** Checks an "id=value" setting against the parameter table: a known ID, a plain
    number inside the parameter's range, a whole number for an integer parameter.
    Returns an error, or an empty string with id and value filled in. */
juce::String parseParameterSetting (const juce::String& setting, juce::String& id, float& value);

/** Sets a checked value (plain units) on the hosted parameter with that ID, through
    the plug-in's own text-to-value conversion, as a host's automation lane would. */
juce::String setParameter (juce::AudioPluginInstance& instance, const juce::String& id, float value);

/** The size of each block in turn: given how many samples are left, how many to process next. */
using BlockSizes = std::function<int (int samplesLeft)>;
BlockSizes fixedBlocks (int blockSize);

/** Called between blocks with the share of the input done so far, 0..1. */
using Progress = std::function<void (double doneFraction)>;

/** What comes out: the plug-in's two channels, or their mean on one. */
enum class Output
{
    stereo,
    mono
};

/** Runs the input through a prepared, stereo-in stereo-out plug-in, block by block.
    A mono input feeds both plug-in inputs, as a host feeds a mono track to a stereo
    effect. The output is the plug-in's stereo, or its fold to mono. The instance must
    have been prepared (prepareToPlay) for the largest block BlockSizes gives. */
juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance,
                                  const juce::AudioBuffer<float>& input,
                                  const BlockSizes& blockSizes,
                                  const Progress& progress = {},
                                  Output output = Output::stereo);

/** A few seconds of plucked-string chords (Karplus-Strong), strummed across the stereo
    field: a reproducible phrase to hear a chorus on, made here rather than downloaded. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);

/** Writes 32-bit float WAV. Returns an error, or an empty string. */
juce::String writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace vchorus::render
