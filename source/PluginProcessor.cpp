// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"
#include "presets/StateCodec.h"
#include "editor/PluginEditor.h"
#include "Parameters.h"

namespace
{
const juce::String pluginName { JucePlugin_Name };
constexpr double tailSeconds = 0.05;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const vchorus::ParameterDefinition& definition)
{
    const juce::ParameterID id { definition.id, vchorus::parameterVersionHint };

    if (definition.isInteger)
        return std::make_unique<juce::AudioParameterInt> (id, definition.name, (int) definition.minimum, (int) definition.maximum, (int) definition.defaultValue);

    // Every float parameter steps by 0.01, so two decimals show exactly what is stored.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([] (float value, int) { return juce::String (value, 2); })
                          .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });

    return std::make_unique<juce::AudioParameterFloat> (id,
                                                        definition.name,
                                                        juce::NormalisableRange<float> { definition.minimum, definition.maximum, definition.step, definition.skew },
                                                        definition.defaultValue,
                                                        attributes);
}
} // namespace

VChorusAudioProcessor::VChorusAudioProcessor (const juce::File& presetsFolder)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (parameters, pluginName, presetsFolder)
{
    for (size_t i = 0; i < vchorus::parameterCount; ++i)
        raw[i] = parameters.getRawParameterValue (vchorus::parameterTable[i].id);

    initializeFactoryPresets();
    presetManager.moveEarlierUserPresets();
}

VChorusAudioProcessor::~VChorusAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VChorusAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : vchorus::parameterTable)
        layout.add (makeParameter (definition));

    return layout;
}

const juce::String VChorusAudioProcessor::getName() const { return pluginName; }

void VChorusAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    chorusEngine.prepare (sampleRate, samplesPerBlock);
    monoBlock.setSize (2, juce::jmax (1, samplesPerBlock));
}

void VChorusAudioProcessor::releaseResources() {}

void VChorusAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VCHORUS_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;

    ChorusSettings values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = raw[i]->load();

    const auto channels = buffer.getNumChannels();
    if (channels == 1)
        return processOneChannel (buffer, values);
    if (channels == 0)
        return;

    // A mono track's one input is the whole signal: both sides hear it, dry and chorused.
    const auto inputs = getTotalNumInputChannels();
    if (inputs == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    // Other outputs without an input are cleared; a host may pass fewer channels than the
    // layout promises, and only those that exist are touched.
    const auto channelsToClear = juce::jmin (getTotalNumOutputChannels(), channels);
    for (auto channel = inputs == 1 ? 2 : inputs; channel < channelsToClear; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    chorusEngine.process (buffer, values);

    if (getTotalNumOutputChannels() == 1)
        foldToMono (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getWritePointer (0), buffer.getNumSamples());
}

void VChorusAudioProcessor::foldToMono (const float* left, const float* right, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = (left[i] + right[i]) * 0.5f;
}

// One channel in and out: the chorus runs in stereo on that channel, in pieces of the
// prepared block size, and the output is its two sides folded to one.
void VChorusAudioProcessor::processOneChannel (juce::AudioBuffer<float>& buffer, const ChorusSettings& values) noexcept
{
    auto* samples = buffer.getWritePointer (0);
    const auto piece = monoBlock.getNumSamples();
    if (piece == 0)
        return; // never prepared: the audio passes as it came

    for (int start = 0; start < buffer.getNumSamples(); start += piece)
    {
        const auto count = juce::jmin (piece, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> stereo (monoBlock.getArrayOfWritePointers(), 2, count);
        stereo.copyFrom (0, 0, samples + start, count);
        stereo.copyFrom (1, 0, samples + start, count);
        chorusEngine.process (stereo, values);
        foldToMono (stereo.getReadPointer (0), stereo.getReadPointer (1), samples + start, count);
    }
}

double VChorusAudioProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool VChorusAudioProcessor::acceptsMidi() const { return false; }
bool VChorusAudioProcessor::producesMidi() const { return false; }
bool VChorusAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VChorusAudioProcessor::createEditor()
{
    return new VChorusAudioProcessorEditor (*this);
}

bool VChorusAudioProcessor::hasEditor() const { return true; }

//==============================================================================
// The host's programs are the preset list, read afresh on every call so that presets
// saved or removed meanwhile show up at once.

int VChorusAudioProcessor::getNumPrograms()
{
    return juce::jmax (1, presetManager.getPresetList().size());
}

// On "Default", or on a preset since removed, the plug-in is on no program and says so
// with -1. Were it to answer 0, a host choosing the first program would look to JUCE's
// VST3 wrapper like no change, and the preset would not load. Our patch to the wrapper
// (cmake/patches) keeps -1 from the host, whose program parameter has no value for none.
int VChorusAudioProcessor::getCurrentProgram()
{
    const auto& presets = presetManager.getPresetList();
    return presets.isEmpty() ? 0 : presets.indexOf (presetManager.currentPresetName, false);
}

void VChorusAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = presetManager.getPresetList();
    if (juce::isPositiveAndBelow (index, presets.size()) && presetManager.loadPreset (presets[index]))
        presetChangedByHost.sendChangeMessage();
}

const juce::String VChorusAudioProcessor::getProgramName (int index)
{
    const auto& presets = presetManager.getPresetList();
    return juce::isPositiveAndBelow (index, presets.size()) ? presets[index] : juce::String();
}

void VChorusAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
namespace
{
const juce::Identifier paramTag { "PARAM" };
const juce::Identifier paramIdAttribute { "id" };
const juce::Identifier paramValueAttribute { "value" };
} // namespace

void VChorusAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto custom = presetManager.getCustomState ? presetManager.getCustomState() : juce::var();
    destData = vchorus::state_codec::write (parameters.copyState(), presetManager.currentPresetName, custom);
}

juce::ValueTree VChorusAudioProcessor::withMissingParametersKept (juce::ValueTree restored) const
{
    // "nan" reads as a number the parameters do not clamp, and would reach the audio and
    // the page; such a child counts as missing.
    for (auto i = restored.getNumChildren(); --i >= 0;)
    {
        const auto child = restored.getChild (i);
        if (child.hasType (paramTag) && std::isnan ((double) child[paramValueAttribute]))
            restored.removeChild (i, nullptr);
    }


    // A state saved before a parameter existed has no child for it. JUCE would append
    // one without a value, which resets the parameter to its default; the parameter
    // keeps its present value instead.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& id = ranged->getParameterID();
            if (! restored.getChildWithProperty (paramIdAttribute, id).isValid())
            {
                juce::ValueTree child (paramTag);
                restored.appendChild (child.setProperty (paramIdAttribute, id, nullptr)
                                          .setProperty (paramValueAttribute, ranged->convertFrom0to1 (ranged->getValue()), nullptr),
                                      nullptr);
            }
        }
    }
    return restored;
}

void VChorusAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = vchorus::state_codec::read (data, sizeInBytes, parameters.state.getType());
    if (! state.has_value())
        return;

    // State from another plug-in that shares the wrapper leaves the parameters alone,
    // but its preset name is still taken, as the name describes what the host recalled.
    if (state->parameters.isValid())
        parameters.replaceState (withMissingParametersKept (state->parameters));

    if (presetManager.setCustomState && ! state->custom.isVoid())
        presetManager.setCustomState (state->custom);

    presetManager.currentPresetName = state->presetName.value_or (VelmaranPresetManager::defaultPresetName);
    presetChangedByHost.sendChangeMessage();
}

void VChorusAudioProcessor::currentPresetChangedByEditor()
{
    updateHostDisplay (ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
}

//==============================================================================
void VChorusAudioProcessor::initializeFactoryPresets()
{
    const auto factoryFolder = presetManager.getFactoryFolder();
    if (factoryFolder.isDirectory() && factoryFolder.getNumberOfChildFiles (juce::File::findFiles) > 0)
        return;

    // Normalised values, keyed by parameter ID; the files written from them are the
    // factory bank users already have, so the numbers stay exactly as they are.
    presetManager.writeFactoryPresets ({
        { "Classic", { { "rate", 0.432f }, { "depth", 0.4f }, { "voices", 0.143f }, { "spread", 0.3f }, { "width", 0.7f }, { "tone", 0.5f }, { "mix", 0.5f }, { "drive", 0.2f } }, {} },
        { "Lush", { { "rate", 0.352f }, { "depth", 0.6f }, { "voices", 0.714f }, { "spread", 0.8f }, { "width", 0.9f }, { "tone", 0.4f }, { "mix", 0.6f }, { "drive", 0.3f } }, {} },
        { "Shimmer", { { "rate", 0.722f }, { "depth", 0.3f }, { "voices", 0.429f }, { "spread", 0.5f }, { "width", 0.8f }, { "tone", 0.75f }, { "mix", 0.4f }, { "drive", 0.15f } }, {} },
        { "Ensemble", { { "rate", 0.517f }, { "depth", 0.5f }, { "voices", 1.0f }, { "spread", 1.0f }, { "width", 1.0f }, { "tone", 0.35f }, { "mix", 0.55f }, { "drive", 0.25f } }, {} },
        { "Vibrato", { { "rate", 0.834f }, { "depth", 0.7f }, { "voices", 0.0f }, { "spread", 0.0f }, { "width", 0.0f }, { "tone", 0.5f }, { "mix", 1.0f }, { "drive", 0.0f } }, {} },
        { "Warm", { { "rate", 0.517f }, { "depth", 0.45f }, { "voices", 0.286f }, { "spread", 0.4f }, { "width", 0.6f }, { "tone", 0.25f }, { "mix", 0.5f }, { "drive", 0.5f } }, {} },
    });
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VChorusAudioProcessor();
}
