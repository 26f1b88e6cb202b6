// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Render.h"

#include "Parameters.h"
#include "PluginLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace vchorus::render
{

namespace
{
// Linear scan of parameterTable by exact, case-sensitive ID; the first match wins, and nullptr
// means no such ID.
const ParameterDefinition* findDefinition (const juce::String& id)
{
    for (const auto& definition : parameterTable)
        if (id == definition.id)
            return &definition;

    return nullptr;
}

juce::String knownParameterIds()
{
    juce::StringArray ids;
    for (const auto& definition : parameterTable)
        ids.add (definition.id);
    return ids.joinIntoString (", ");
}
} // namespace

// Walks the programs in index order and selects the first whose name equals name exactly; an empty
// return means success. The names seen are kept only for the error, so on failure they list every
// program.
juce::String selectPreset (juce::AudioPluginInstance& instance, const juce::String& name)
{
    juce::StringArray offered;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
    {
        const auto programName = instance.getProgramName (i);
        if (programName == name)
        {
            instance.setCurrentProgram (i);
            return {};
        }
        offered.add (programName);
    }

    return "unknown preset \"" + name + "\"; the plug-in offers: " + offered.joinIntoString (", ");
}

juce::String parseParameterSetting (const juce::String& setting, juce::String& id, float& value)
{
    // Everything before the first '=' is the ID and everything after it is the value, so "id=1=2"
    // gives the value text "1=2", which the number check rejects.
    if (! setting.containsChar ('='))
        return "--param wants id=value, got \"" + setting + "\"";

    id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto* definition = findDefinition (id);

    if (definition == nullptr)
        return "unknown parameter \"" + id + "\"; parameters are: " + knownParameterIds();

    // strtod accepts what a person types (2, 2.5, -0.25, 1e-1); the whole text must be the number.
    char* end = nullptr;
    const auto number = std::strtod (text.toRawUTF8(), &end);
    // The isEmpty test is needed because strtod on an empty string returns 0 and leaves end on the
    // terminating null, which would pass the end check. isfinite rejects "inf" and "nan", which
    // strtod also accepts. "2.5x" stops end at 'x' and fails.
    if (text.isEmpty() || end == nullptr || *end != '\0' || ! std::isfinite (number))
        return "the value of " + id + " is not a number: \"" + text + "\"";

    // The table's bounds are floats: 0.05 typed is 0.05f, not the double just above it.
    if ((float) number < definition->minimum || (float) number > definition->maximum)
        return id + " = " + text + " is out of range (" + juce::String (definition->minimum) + " to " + juce::String (definition->maximum) + ")";

    // For an integer parameter, 3 passes and 2.5 fails because floor(2.5) is 2. The range check
    // runs first, so an out-of-range fraction reports the range.
    if (definition->isInteger && ! juce::exactlyEqual (number, std::floor (number)))
        return id + " takes a whole number, got " + text;

    value = (float) number;
    return {};
}

juce::String setParameter (juce::AudioPluginInstance& instance, const juce::String& id, float value)
{
    // The table maps the ID to its display name, and the hosted parameter is found by that name,
    // since findParameter compares names.
    const auto* definition = findDefinition (id);
    if (definition == nullptr)
        return "unknown parameter \"" + id + "\"";

    auto* parameter = host::findParameter (instance, definition->name);
    if (parameter == nullptr)
        return "the plug-in has no parameter named " + juce::String (definition->name);

    // Integer values go out as whole-number text, e.g. 2.9999 becomes "3". The normalised value
    // the plug-in's parser returns is what setValueNotifyingHost takes.
    const auto text = definition->isInteger ? juce::String (juce::roundToInt (value)) : juce::String (value);
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return {};
}

BlockSizes fixedBlocks (int blockSize)
{
    // Returns blockSize until fewer samples remain: 1000 samples at 512 give blocks of 512, then
    // 488.
    return [blockSize] (int samplesLeft) { return juce::jmin (blockSize, samplesLeft); };
}

juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance,
                                  const juce::AudioBuffer<float>& input,
                                  const BlockSizes& blockSizes,
                                  const Progress& progress,
                                  Output outputShape)
{
    const auto numSamples = input.getNumSamples();
    const auto inputChannels = input.getNumChannels();
    // At least two channels, so both stereo inputs exist and the mono fold can read channel 1; any
    // further plug-in channels are fed silence.
    const auto pluginChannels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    juce::AudioBuffer<float> output (outputShape == Output::mono ? 1 : 2, numSamples);
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    for (int position = 0; position < numSamples;)
    {
        // Clamped to 1..samplesLeft, so a BlockSizes returning zero cannot stall the loop and one
        // returning too much cannot read past the input.
        const auto blockSize = juce::jlimit (1, numSamples - position, blockSizes (numSamples - position));
        // Not keeping content and avoiding reallocation lets a shorter last block reuse the same
        // memory; every channel is overwritten below.
        block.setSize (pluginChannels, blockSize, false, false, true);

        // A host feeds a mono track to both inputs of a stereo effect.
        for (int channel = 0; channel < pluginChannels; ++channel)
        {
            // Plug-in input 0 or 1 reads input channel min(channel, inputChannels - 1): a mono
            // file feeds channel 0 to both, and a stereo file maps one to one.
            if (channel < 2)
                block.copyFrom (channel, 0, input, juce::jmin (channel, inputChannels - 1), position, blockSize);
            else
                block.clear (channel, 0, blockSize);
        }

        midi.clear();
        instance.processBlock (block, midi);

        if (outputShape == Output::mono)
        {
            // The fold is 0.5 L + 0.5 R, so 0.8 and 0.2 give 0.5; copyFrom writes the first half
            // and addFrom adds the second.
            output.copyFrom (0, position, block.getReadPointer (0), blockSize, 0.5f);
            output.addFrom (0, position, block.getReadPointer (1), blockSize, 0.5f);
        }
        else
        {
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, position, block, channel, 0, blockSize);
        }

        position += blockSize;
        if (progress)
            progress ((double) position / (double) numSamples);
    }

    return output;
}

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    // Four chords, five strings each, strummed low to high and ringing until the next.
    constexpr double chordSeconds = 1.5;
    constexpr double strumStepSeconds = 0.03;
    constexpr double dampSeconds = 0.05;
    const std::array<std::array<int, 5>, 4> chords { {
        { 48, 55, 59, 64, 67 }, // C major 7
        { 45, 52, 55, 60, 64 }, // A minor 7
        { 41, 48, 52, 57, 64 }, // F major 7
        { 43, 50, 55, 59, 65 }, // G 7
    } };

    // At 48 kHz a chord lasts 72000 samples, the phrase 288000 (six seconds), and each chord's
    // fade 2400 samples. jmax keeps the fade at least one sample, which the damp division needs.
    const auto chordLength = (int) std::lround (chordSeconds * sampleRate);
    const auto dampLength = juce::jmax (1, (int) std::lround (dampSeconds * sampleRate));
    juce::AudioBuffer<float> phrase (2, chordLength * (int) chords.size());
    phrase.clear();

    juce::Random random (20240601); // a fixed seed: the same phrase on every run

    for (size_t chord = 0; chord < chords.size(); ++chord)
    {
        for (size_t string = 0; string < chords[chord].size(); ++string)
        {
            const auto frequency = juce::MidiMessage::getMidiNoteInHertz (chords[chord][string]);
            // The loop holds one period: MIDI note 48 is about 130.8 Hz, so at 48 kHz that is 367
            // samples. It is at least two so the average has two points.
            const auto period = juce::jmax (2, (int) std::lround (sampleRate / frequency));
            std::vector<float> loop ((size_t) period);
            for (auto& sample : loop)
                sample = random.nextFloat() * 2.0f - 1.0f;

            // Each string starts 30 ms after the one below it (1440 samples at 48 kHz), and all
            // ring until the chord ends.
            const auto start = (int) chord * chordLength + (int) std::lround ((double) string * strumStepSeconds * sampleRate);
            const auto end = ((int) chord + 1) * chordLength;
            const auto pan = ((float) string / (float) (chords[chord].size() - 1) - 0.5f) * 1.2f; // -0.6 .. 0.6
            // Equal-power pan: pan 0 gives 0.707 on each side, and pan -0.6 gives 0.951 left and
            // 0.309 right.
            const auto gainLeft = std::cos ((pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f);
            const auto gainRight = std::sin ((pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f);

            size_t index = 0;
            for (int i = start; i < end; ++i)
            {
                // The Karplus-Strong loop: a two-point average with a little loss.
                const auto next = (index + 1) % loop.size();
                // The sample is read before its slot is overwritten by the damped average, so each
                // pass through the loop plays slightly quieter, smoother noise.
                const auto sample = loop[index];
                loop[index] = 0.4985f * (loop[index] + loop[next]);
                index = next;

                // Full level until the last dampLength samples of the chord, then a linear fall to
                // 1/2400 on the final sample at 48 kHz.
                const auto damp = juce::jmin (1.0f, (float) (end - i) / (float) dampLength);
                phrase.addSample (0, i, sample * gainLeft * damp);
                phrase.addSample (1, i, sample * gainRight * damp);
            }
        }
    }

    // Normalised so the loudest sample of either channel is 0.5; an all-silent buffer is left
    // unscaled.
    const auto peak = phrase.getMagnitude (0, phrase.getNumSamples());
    if (peak > 0.0f)
        phrase.applyGain (0.5f / peak);

    return phrase;
}

juce::String writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();

    // JUCE's FileOutputStream appends to an existing file, so it is rewound and truncated; the
    // caller's writability probe may already have created the file.
    stream->setPosition (0);
    stream->truncate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return "cannot write a WAV file with " + juce::String (audio.getNumChannels()) + " channels at " + juce::String (sampleRate) + " Hz";

    // Released only once the writer exists; if creation failed, stream still owns the file stream
    // and deletes it on return.
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return "writing " + file.getFullPathName() + " failed";

    return {};
}

} // namespace vchorus::render
