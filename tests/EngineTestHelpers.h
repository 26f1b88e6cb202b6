// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/ChorusEngine.h"

#include <cmath>
#include <string_view>
#include <vector>

/** The tests' window on an engine's insides: its voice counts, fade and layouts, and its
    tone filter's design. */
struct ChorusEngineProbe
{
    ChorusEngine& engine;

    int currentVoiceCount() const { return engine.voiceBank.getCurrentVoiceCount(); }
    int targetVoiceCount() const { return engine.voiceBank.getTargetVoiceCount(); }
    float voiceFade() const { return engine.voiceBank.voiceFade; }
    const VoiceLayout& currentLayout() const { return engine.voiceBank.layouts[(size_t) engine.voiceBank.currentLayout]; }
    const VoiceLayout& targetLayout() const { return engine.voiceBank.layouts[(size_t) (1 - engine.voiceBank.currentLayout)]; }
    const VoiceTaps& currentTaps() const { return engine.voiceBank.taps[(size_t) engine.voiceBank.currentLayout]; }

    void designToneFilter (float cutoffHz) const { engine.toneFilter.design (cutoffHz); }

    juce::dsp::IIR::Coefficients<float> toneCoefficients() const
    {
        const auto& s = engine.toneFilter.section;
        return { s.b0, s.b1, s.b2, 1.0f, s.a1, s.a2 };
    }
};

namespace testing_helpers
{
/** One block's raw parameter values, each at its default until a test sets it:
    settings["mix"] = 1.0f. */
struct Settings
{
    ChorusSettings values = defaults();

    float& operator[] (std::string_view id) { return values[vchorus::parameterIndex (id)]; }
    float operator[] (std::string_view id) const { return values[vchorus::parameterIndex (id)]; }

    static ChorusSettings defaults()
    {
        ChorusSettings values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = vchorus::parameterTable[i].defaultValue;
        return values;
    }
};

inline ChorusEngineProbe probe (ChorusEngine& engine) { return { engine }; }

inline void process (ChorusEngine& engine, juce::AudioBuffer<float>& buffer, const Settings& s)
{
    engine.process (buffer, s.values);
}

/** Brings every smoothed value and the voice count to the settings, then prepares
    again: the engine starts from clear delay lines and filters, already at the settings. */
inline void settle (ChorusEngine& engine, double sampleRate, const Settings& s)
{
    engine.prepare (sampleRate, 512);
    juce::AudioBuffer<float> silence (2, (int) (0.2 * sampleRate));
    silence.clear();
    process (engine, silence, s);
    engine.prepare (sampleRate, 512);
}

inline juce::AudioBuffer<float> noise (int channels, int samples, float level = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

/** The tone low-pass designed in double precision: the oracle for the engine's filter. */
struct ReferenceLowPass
{
    ReferenceLowPass (double cutoff, double sampleRate) : coefficients (butterworthLowPass (cutoff, sampleRate)) {}

    double process (double x)
    {
        const auto& [b0, b1, b2, a1, a2] = coefficients;
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    std::vector<double> process (const std::vector<double>& input)
    {
        std::vector<double> output;
        output.reserve (input.size());
        for (auto x : input)
            output.push_back (process (x));
        return output;
    }

    LowPassCoefficients<double> coefficients;
    double s1 = 0.0, s2 = 0.0;
};

inline double shape (double y, double drive)
{
    if (drive < 0.01)
        return y;
    const auto k = 1.0 + drive * 0.5 * (y >= 0.0 ? 1.0 : 0.9);
    return std::tanh (k * y) / std::tanh (k);
}
} // namespace testing_helpers
