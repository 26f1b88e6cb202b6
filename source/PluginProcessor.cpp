#include "PluginProcessor.h"
#include "Parameters.h"

namespace
{
const juce::String pluginName { "V-Chorus" };
constexpr double tailSeconds = 0.05;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const vchorus::ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, vchorus::parameterVersionHint };

    if (spec.isInteger)
        return std::make_unique<juce::AudioParameterInt> (id, spec.name, (int) spec.minimum, (int) spec.maximum, (int) spec.defaultValue);

    // Every float parameter steps by 0.01, so two decimals show exactly what is stored.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([] (float value, int) { return juce::String (value, 2); })
                          .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });

    return std::make_unique<juce::AudioParameterFloat> (id,
                                                        spec.name,
                                                        juce::NormalisableRange<float> { spec.minimum, spec.maximum, spec.step, spec.skew },
                                                        spec.defaultValue,
                                                        attributes);
}
} // namespace

VChorusAudioProcessor::VChorusAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      raw { parameters.getRawParameterValue ("rate"),
            parameters.getRawParameterValue ("depth"),
            parameters.getRawParameterValue ("voices"),
            parameters.getRawParameterValue ("spread"),
            parameters.getRawParameterValue ("width"),
            parameters.getRawParameterValue ("tone"),
            parameters.getRawParameterValue ("mix"),
            parameters.getRawParameterValue ("drive") }
{
}

VChorusAudioProcessor::~VChorusAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VChorusAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : vchorus::parameterSpecs)
        layout.add (makeParameter (spec));

    return layout;
}

const juce::String VChorusAudioProcessor::getName() const { return pluginName; }

void VChorusAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    chorusEngine.prepare (sampleRate, samplesPerBlock);
}

void VChorusAudioProcessor::releaseResources() {}

void VChorusAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    chorusEngine.process (buffer,
                          raw.rate->load(),
                          raw.depth->load(),
                          (int) raw.voices->load(),
                          raw.spread->load(),
                          raw.width->load(),
                          raw.tone->load(),
                          raw.mix->load(),
                          raw.drive->load());
}

double VChorusAudioProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool VChorusAudioProcessor::acceptsMidi() const { return false; }
bool VChorusAudioProcessor::producesMidi() const { return false; }
bool VChorusAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VChorusAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool VChorusAudioProcessor::hasEditor() const { return true; }

int VChorusAudioProcessor::getNumPrograms() { return 1; }
int VChorusAudioProcessor::getCurrentProgram() { return 0; }
void VChorusAudioProcessor::setCurrentProgram (int) {}
const juce::String VChorusAudioProcessor::getProgramName (int) { return {}; }
void VChorusAudioProcessor::changeProgramName (int, const juce::String&) {}

void VChorusAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void VChorusAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VChorusAudioProcessor();
}
