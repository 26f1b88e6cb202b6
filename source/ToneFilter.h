#pragma once

#include <juce_dsp/juce_dsp.h>

/** The wet signal's tone control: a second-order Butterworth low-pass per channel whose
    cutoff follows the tone value, 2 kHz at -1, 8 kHz at 0 and 20 kHz at +1. */
class ToneFilter
{
public:
    ToneFilter();

    /** Designs for 8 kHz (tone 0) at the new rate and clears both channels. */
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Filters both channels in place, redesigning as each sample's tone moves. */
    void process (float* left, float* right, const float* tone, int numSamples) noexcept;

    /** Rewrites both channels' coefficients in place: never allocates. */
    void design (float cutoffHz) noexcept;

    static float toneToCutoff (float tone) noexcept;

    /** Whether the last outputs were numbers: a NaN that got into the feedback would stay. */
    bool isSound() const noexcept { return std::isfinite (lastLeft) && std::isfinite (lastRight); }

    const juce::dsp::IIR::Filter<float>& getLeftFilter() const noexcept { return left; }

private:
    float cappedCutoff (float frequency) const noexcept;

    juce::dsp::IIR::Filter<float> left, right;
    double sampleRate = 44100.0;
    float designedTone = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
