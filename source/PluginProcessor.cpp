#include "PluginProcessor.h"
#include "presets/StateCodec.h"
#include "editor/PluginEditor.h"
#include "Parameters.h"

namespace
{
const juce::String pluginName { "V-Chorus" };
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

VChorusAudioProcessor::VChorusAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (parameters, pluginName),
      raw { parameters.getRawParameterValue ("rate"),
            parameters.getRawParameterValue ("depth"),
            parameters.getRawParameterValue ("voices"),
            parameters.getRawParameterValue ("spread"),
            parameters.getRawParameterValue ("width"),
            parameters.getRawParameterValue ("tone"),
            parameters.getRawParameterValue ("mix"),
            parameters.getRawParameterValue ("drive") }
{
    initializeFactoryPresets();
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
}

void VChorusAudioProcessor::releaseResources() {}

void VChorusAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VCHORUS_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;

    // A host may pass fewer channels than the layout promises; only those that exist are cleared.
    const auto channelsToClear = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (auto channel = getTotalNumInputChannels(); channel < channelsToClear; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    const auto rate = raw.rate->load();
    const auto depth = raw.depth->load();
    const auto voices = raw.voices->load();

    // Converting a NaN to int is undefined; such a value keeps the voice count asked for before.
    const auto voiceCount = std::isfinite (voices) ? (int) juce::jlimit (0.0f, (float) ChorusEngine::maxVoices, voices)
                                                   : chorusEngine.getTargetVoiceCount();

    chorusEngine.process (buffer,
                          rate,
                          depth,
                          voiceCount,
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

int VChorusAudioProcessor::getCurrentProgram()
{
    return juce::jmax (0, presetManager.getPresetList().indexOf (presetManager.currentPresetName, false));
}

void VChorusAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = presetManager.getPresetList();
    if (juce::isPositiveAndBelow (index, presets.size()))
        presetManager.loadPreset (presets[index]);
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
}

//==============================================================================
void VChorusAudioProcessor::initializeFactoryPresets()
{
    const auto factoryFolder = presetManager.getFactoryFolder();
    if (factoryFolder.isDirectory() && factoryFolder.getNumberOfChildFiles (juce::File::findFiles) > 0)
        return;

    using Values = std::map<juce::String, float>;
    const auto bank = [] (float rate, float depth, float voices, float spread, float width, float tone, float mix, float drive)
    {
        return Values { { "rate", rate }, { "depth", depth }, { "voices", voices }, { "spread", spread }, { "width", width }, { "tone", tone }, { "mix", mix }, { "drive", drive } };
    };

    presetManager.writeFactoryPresets ({
        { "Classic", bank (0.432f, 0.4f, 0.143f, 0.3f, 0.7f, 0.5f, 0.5f, 0.2f), {} },
        { "Lush", bank (0.352f, 0.6f, 0.714f, 0.8f, 0.9f, 0.4f, 0.6f, 0.3f), {} },
        { "Shimmer", bank (0.722f, 0.3f, 0.429f, 0.5f, 0.8f, 0.75f, 0.4f, 0.15f), {} },
        { "Ensemble", bank (0.517f, 0.5f, 1.0f, 1.0f, 1.0f, 0.35f, 0.55f, 0.25f), {} },
        { "Vibrato", bank (0.834f, 0.7f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f), {} },
        { "Warm", bank (0.517f, 0.45f, 0.286f, 0.4f, 0.6f, 0.25f, 0.5f, 0.5f), {} },
    });
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VChorusAudioProcessor();
}
