// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Parameters.h"
#include "dsp/ChorusEngine.h"
#include "dsp/Realtime.h"
#include "presets/VelmaranPresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VChorusAudioProcessor : public juce::AudioProcessor
{
public:
    /** Without a presets folder the store uses the one below the user's home folder;
        tests give a temporary one. */
    explicit VChorusAudioProcessor (const juce::File& presetsFolder = {});
    ~VChorusAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) VCHORUS_NONBLOCKING override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Writes the factory bank when the factory folder is missing or holds no file. */
    void initializeFactoryPresets();

    /** The editor's page made another preset current: the host learns that its session
        changed and which program is now current. */
    void currentPresetChangedByEditor();

    juce::AudioProcessorValueTreeState parameters;
    VelmaranPresetManager presetManager;

    /** Says, on the message thread, that the host set a state or a program: an open
        editor's page shows the current preset afresh. */
    juce::ChangeBroadcaster presetChangedByHost;

private:
    juce::ValueTree withMissingParametersKept (juce::ValueTree restored) const;
    void processOneChannel (juce::AudioBuffer<float>& buffer, const ChorusSettings& values) noexcept;
    static void foldToMono (const float* left, const float* right, float* out, int numSamples) noexcept;

    ChorusEngine chorusEngine;

    // Where a one-channel block runs through the stereo chorus; sized by prepareToPlay.
    juce::AudioBuffer<float> monoBlock;

    // The tree's atomic raw values in table order, found once so the audio thread does no lookups.
    std::array<std::atomic<float>*, vchorus::parameterCount> raw {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VChorusAudioProcessor)
};
