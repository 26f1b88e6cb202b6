#include "ToneFilter.h"

namespace
{
constexpr float defaultCutoffHz = 8000.0f;
constexpr float redesignThreshold = 0.001f;

// The bilinear low-pass stays a stable low-pass only below Nyquist; near it the poles
// approach the unit circle. Capping here leaves the whole tone range intact at 44.1 kHz
// and above, and keeps lower sample rates stable.
constexpr float maxCutoffFraction = 0.46f;
} // namespace

ToneFilter::ToneFilter()
{
    // Second-order pass-through sets, one per filter, that design() rewrites in place:
    // the audio thread never allocates coefficients.
    for (auto* filter : { &left, &right })
        filter->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

void ToneFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    design (defaultCutoffHz);
    designedTone = 0.0f;
    reset();
}

void ToneFilter::reset() noexcept
{
    left.reset();
    right.reset();
    lastLeft = lastRight = 0.0f;
}

void ToneFilter::process (float* leftSamples, float* rightSamples, const float* tone, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        if (std::abs (tone[i] - designedTone) > redesignThreshold)
        {
            design (toneToCutoff (tone[i]));
            designedTone = tone[i];
        }
        leftSamples[i] = left.processSample (leftSamples[i]);
        rightSamples[i] = right.processSample (rightSamples[i]);
    }

    if (numSamples > 0)
    {
        lastLeft = leftSamples[numSamples - 1];
        lastRight = rightSamples[numSamples - 1];
    }
}

float ToneFilter::toneToCutoff (float tone) noexcept
{
    return tone < 0.0f ? 2000.0f + 6000.0f * (tone + 1.0f)
                       : 8000.0f + 12000.0f * tone;
}

float ToneFilter::cappedCutoff (float frequency) const noexcept
{
    return juce::jmin (frequency, maxCutoffFraction * (float) sampleRate);
}

void ToneFilter::design (float cutoffHz) noexcept
{
    const auto sr = (float) sampleRate;
    const auto n = 1.0f / std::tan (juce::MathConstants<float>::pi * cappedCutoff (cutoffHz) / sr);
    const auto c = 1.0f / (1.0f + juce::MathConstants<float>::sqrt2 * n + n * n);

    for (auto* filter : { &left, &right })
    {
        auto* coefficients = filter->coefficients->getRawCoefficients();
        coefficients[0] = c;
        coefficients[1] = 2.0f * c;
        coefficients[2] = c;
        coefficients[3] = 2.0f * c * (1.0f - n * n);
        coefficients[4] = c * (1.0f - juce::MathConstants<float>::sqrt2 * n + n * n);
    }
}
