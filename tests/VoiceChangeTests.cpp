// SPDX-License-Identifier: AGPL-3.0-or-later
// A change of the voice count, heard as a musician hears it: a crossfade between the old
// and the new voices that adds nothing of its own, and no sound from before coming back.

#include "EngineTestHelpers.h"
#include "ReferenceChorus.h"

#include <gtest/gtest.h>

#include <complex>
#include <iostream>

using namespace testing_helpers;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

juce::AudioBuffer<float> sine (double frequency, double sampleRate, int samples, double startPhase = 0.0)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto value = (float) (0.5 * std::sin (startPhase + twoPi * frequency * i / sampleRate));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}

/** Hann-windowed correlation of a channel with a complex tone: its amplitude at that
    frequency, the same whatever the tone's phase. */
double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate)
{
    const auto n = buffer.getNumSamples();
    std::complex<double> sum;
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (twoPi * i / (n - 1));
        sum += window * (double) buffer.getSample (channel, i) * std::polar (1.0, -twoPi * frequency * i / sampleRate);
        windowSum += window;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

struct VoiceChange
{
    int from, to;
    double sampleRate;
    float spread;
};

void PrintTo (const VoiceChange& c, std::ostream* os)
{
    *os << c.from << " -> " << c.to << " voices at " << c.sampleRate << " Hz, spread " << c.spread;
}

class VoiceChangeSpectrum : public ::testing::TestWithParam<VoiceChange>
{
};

std::vector<VoiceChange> voiceChanges()
{
    std::vector<VoiceChange> changes;
    for (auto [from, to] : { std::pair { 4, 5 }, { 4, 3 }, { 1, 8 }, { 8, 1 }, { 2, 7 } })
        for (auto sampleRate : { 44100.0, 48000.0 })
            for (auto spread : { 0.0f, 0.5f })
                changes.push_back ({ from, to, sampleRate, spread });
    return changes;
}

/** Levels (dB below the 440 Hz tone) at 220 and 880 Hz on each channel in the 200 ms
    after the voice count changes at 0.5 s, the change as given, for any chorus made by
    make (sample rate). */
template <typename Chorus>
std::array<std::array<double, 2>, 2> octavesAfterTheChange (const VoiceChange& change)
{
    Settings settings;
    settings["depth"] = 0.0f;
    settings["mix"] = 1.0f;
    settings["drive"] = 0.0f;
    settings["tone"] = 1.0f;
    settings["spread"] = change.spread;
    settings["voices"] = change.from;

    Chorus chorus;
    const auto run = [&] (juce::AudioBuffer<float>& buffer)
    {
        if constexpr (std::is_same_v<Chorus, ChorusEngine>)
            process (chorus, buffer, settings);
        else
            chorus.process (buffer, settings);
    };
    const auto prepare = [&]
    {
        if constexpr (std::is_same_v<Chorus, ChorusEngine>)
            chorus.prepare (change.sampleRate, 512);
        else
            chorus.prepare (change.sampleRate);
    };

    // Ramps settled, lines and filters clear.
    prepare();
    juce::AudioBuffer<float> silence (2, (int) (0.2 * change.sampleRate));
    silence.clear();
    run (silence);
    prepare();

    const auto half = (int) (0.5 * change.sampleRate);
    auto before = sine (440.0, change.sampleRate, half);
    run (before);

    settings["voices"] = change.to;
    auto after = sine (440.0, change.sampleRate, (int) (0.2 * change.sampleRate), twoPi * 440.0 * half / change.sampleRate);
    run (after);

    std::array<std::array<double, 2>, 2> levels {};
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto tone = amplitudeAt (after, channel, 440.0, change.sampleRate);
        EXPECT_GT (tone, 0.01) << "the tone itself is gone";
        for (size_t octave = 0; octave < 2; ++octave)
            levels[(size_t) channel][octave] = 20.0 * std::log10 (amplitudeAt (after, channel, octave == 0 ? 220.0 : 880.0, change.sampleRate) / tone);
    }
    return levels;
}
} // namespace

// Pure delays of a 440 Hz sine can only give 440 Hz. A voice whose line took the input
// twice per sample while both layouts played would sound an octave up, then an octave
// down (220 and 880 Hz); one read at the wrong layout's delay shows at spread 0.5.
// The crossfade's own shape (linear gains, a level that moves from one voice count's to
// the other's) leaves a trace too, which the plain reference measures: at most -70 dB,
// except where a layout change moves the tone's level a long way (8 to 1 voices at half
// spread: -68 dB), where the engine may add nothing beyond the reference's own trace.
TEST_P (VoiceChangeSpectrum, AddsNothingButTheTone)
{
    const auto change = GetParam();
    const auto engine = octavesAfterTheChange<ChorusEngine> (change);
    const auto reference = octavesAfterTheChange<ReferenceChorus> (change);

    double loudest = -400.0, referenceLoudest = -400.0;
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t octave = 0; octave < 2; ++octave)
        {
            EXPECT_LE (engine[channel][octave], std::max (-70.0, reference[channel][octave] + 1.0))
                << (octave == 0 ? "220" : "880") << " Hz on channel " << channel << "; the reference gives " << reference[channel][octave] << " dB";
            loudest = std::max (loudest, engine[channel][octave]);
            referenceLoudest = std::max (referenceLoudest, reference[channel][octave]);
        }
    std::cout << "octaves below the tone: " << loudest << " dB (the plain reference: " << referenceLoudest << " dB)\n";
}

INSTANTIATE_TEST_SUITE_P (Changes, VoiceChangeSpectrum, ::testing::ValuesIn (voiceChanges()),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return std::to_string (c.from) + "to" + std::to_string (c.to) + "_" + std::to_string ((int) c.sampleRate)
                                   + "Hz_spread" + std::to_string ((int) (c.spread * 10.0f));
                          });

// Voices beyond the count keep listening: when they join again they read what was just
// played, not what their lines held when they last sounded.
TEST (VoiceChange, VoicesThatJoinAgainBringNothingOfTheOldSignalBack)
{
    constexpr double sampleRate = 48000.0;
    constexpr double toneA = 1000.0, toneB = 440.0;
    Settings settings;
    settings["voices"] = 8;
    settings["mix"] = 1.0f;

    ChorusEngine engine;
    settle (engine, sampleRate, settings);

    auto a = sine (toneA, sampleRate, (int) sampleRate);
    process (engine, a, settings);

    settings["voices"] = 4;
    auto b = sine (toneB, sampleRate, 2 * (int) sampleRate);
    process (engine, b, settings);

    // The first 30 ms with all eight again: the joining voices are fading in, and a stale
    // line would play A for about as long as their delays reach back.
    settings["voices"] = 8;
    auto rejoined = sine (toneB, sampleRate, (int) (0.03 * sampleRate), twoPi * toneB * 2.0);
    process (engine, rejoined, settings);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto ofA = amplitudeAt (rejoined, channel, toneA, sampleRate);
        const auto ofB = amplitudeAt (rejoined, channel, toneB, sampleRate);
        ASSERT_GT (ofB, 0.1);
        EXPECT_LT (ofA / ofB, 0.01) << "channel " << channel << ": A at " << ofA << ", B at " << ofB;
        std::cout << "channel " << channel << ": A at " << ofA / ofB << " of B\n";
    }
}

