// SPDX-License-Identifier: AGPL-3.0-or-later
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

void ToneFilter::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    design (defaultCutoffHz);
    designedTone = 0.0f;
    reset();
}

void ToneFilter::reset() noexcept
{
    left = {};
    right = {};
    lastLeft = lastRight = 0.0f;
}

void ToneFilter::process (float* leftSamples, float* rightSamples, const float* tone, int numSamples) noexcept
{
    // The design holds for a run of samples until the tone has moved far enough.
    for (int start = 0, end; start < numSamples; start = end)
    {
        if (std::abs (tone[start] - designedTone) > redesignThreshold)
        {
            design (toneToCutoff (tone[start]));
            designedTone = tone[start];
        }

        end = start + 1;
        while (end < numSamples && std::abs (tone[end] - designedTone) <= redesignThreshold)
            ++end;

        kernels->lowPass (leftSamples + start, rightSamples + start, end - start, section, left, right);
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
    const auto designed = butterworthLowPass (cappedCutoff (cutoffHz), (float) sampleRate);
    section = { designed.b0, designed.b1, designed.b2, designed.a1, designed.a2 };
}
