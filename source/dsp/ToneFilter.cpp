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

/** One sample through one channel. The feedback path's latency is what limits the
    filter, so the terms that do not wait for the output are summed first. */
float filterSample (const LowPassCoefficients<float>& c, ToneFilter::State& state, float input) noexcept
{
    const auto output = c.b0 * input + state.s1;
    state.s1 = (c.b1 * input + state.s2) - c.a1 * output;
    state.s2 = c.b2 * input - c.a2 * output;
    return output;
}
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

        // Both channels in one loop, their states in registers: two independent chains.
        auto l = left, r = right;
        for (int i = start; i < end; ++i)
        {
            leftSamples[i] = filterSample (section, l, leftSamples[i]);
            rightSamples[i] = filterSample (section, r, rightSamples[i]);
        }
        left = l;
        right = r;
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
    section = butterworthLowPass (cappedCutoff (cutoffHz), (float) sampleRate);
}
