// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

/** A second-order Butterworth low-pass's coefficients, normalised by a0. */
template <typename Number>
struct LowPassCoefficients
{
    Number b0, b1, b2, a1, a2;
};

/** The bilinear transform of the analogue Butterworth low-pass, prewarped so that the
    response is 3 dB down at cutoffHz. */
template <typename Number>
LowPassCoefficients<Number> butterworthLowPass (Number cutoffHz, Number sampleRate) noexcept
{
    constexpr auto one = (Number) 1, two = (Number) 2, sqrt2 = juce::MathConstants<Number>::sqrt2;
    const auto n = one / std::tan (juce::MathConstants<Number>::pi * cutoffHz / sampleRate);
    const auto c = one / (one + sqrt2 * n + n * n);
    return { c, two * c, c, two * c * (one - n * n), c * (one - sqrt2 * n + n * n) };
}

/** The wet signal's tone control: a second-order Butterworth low-pass per channel whose
    cutoff follows the tone value, 2 kHz at -1, 8 kHz at 0 and 20 kHz at +1. Written out
    rather than JUCE's IIR::Filter, whose any-order loop cost as much as all the voices:
    the same transposed direct form II, its sums ordered for a short feedback path. */
class ToneFilter
{
public:
    /** One channel's state in transposed direct form II. */
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    /** Designs for 8 kHz (tone 0) at the new rate and clears both channels. The block
        size changes nothing. */
    void prepare (double newSampleRate, int maximumBlockSize);

    void reset() noexcept;

    /** Filters both channels in place, redesigning as each sample's tone moves. */
    void process (float* left, float* right, const float* tone, int numSamples) noexcept;

    /** The tone control's cutoff in hertz: 2 kHz at -1, 8 kHz at 0, 20 kHz at +1. */
    static float toneToCutoff (float tone) noexcept;

    /** Whether the last outputs were numbers: a NaN that got into the feedback would stay. */
    bool isSound() const noexcept { return std::isfinite (lastLeft) && std::isfinite (lastRight); }

private:
    friend struct ChorusEngineProbe;

    /** Rewrites both channels' coefficients in place: never allocates. */
    void design (float cutoffHz) noexcept;
    float cappedCutoff (float frequency) const noexcept;

    LowPassCoefficients<float> section { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    State left, right;
    double sampleRate = 44100.0;
    float designedTone = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
