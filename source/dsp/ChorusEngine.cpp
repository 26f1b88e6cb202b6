// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ChorusEngine.h"

namespace
{
constexpr double rampSeconds = 0.05;
constexpr double toneRampSeconds = 0.1;

// A host can hand over a NaN (broken automation, a damaged project); a smoother given
// one would carry it into every later sample, so the target asked for before stands.
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

/** Fills values with the smoothed value's next numSamples steps; true if it held still. */
template <typename Smoothed, size_t size>
bool fillFrom (Smoothed& smoothed, std::array<float, size>& values, int numSamples) noexcept
{
    if (! smoothed.isSmoothing())
    {
        std::fill_n (values.begin(), numSamples, smoothed.getTargetValue());
        return true;
    }
    for (int i = 0; i < numSamples; ++i)
        values[(size_t) i] = smoothed.getNextValue();
    return false;
}
} // namespace

ChorusEngine::ChorusEngine() = default;

void ChorusEngine::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    voiceBank.prepare (newSampleRate);

    for (auto* smoothed : { &rateSmoothed, &depthSmoothed, &spreadSmoothed, &widthSmoothed, &mixSmoothed, &driveSmoothed })
        smoothed->reset (newSampleRate, rampSeconds);
    toneSmoothed.reset (newSampleRate, toneRampSeconds);

    toneFilter.prepare (newSampleRate);
    lfoPhase = 0.0;
    prepared = true;
}

void ChorusEngine::process (juce::AudioBuffer<float>& buffer,
                            float rate,
                            float depth,
                            int voices,
                            float spread,
                            float width,
                            float tone,
                            float mix,
                            float drive) VCHORUS_NONBLOCKING
{
    const auto numSamples = buffer.getNumSamples();

    if (! prepared || numSamples == 0 || buffer.getNumChannels() < 2)
        return;

    setTargets ({ rate, depth, voices, spread, width, tone, mix, drive });

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (left + start, right + start, std::min (chunkSize, numSamples - start));

    recoverFromNonFiniteSignal();
}

void ChorusEngine::setTargets (const ChorusSettings& settings) noexcept
{
    rateSmoothed.setTargetValue (finiteOr (settings.rate, rateSmoothed.getTargetValue()));
    depthSmoothed.setTargetValue (finiteOr (settings.depth, depthSmoothed.getTargetValue()));
    spreadSmoothed.setTargetValue (finiteOr (settings.spread, spreadSmoothed.getTargetValue()));
    widthSmoothed.setTargetValue (finiteOr (settings.width, widthSmoothed.getTargetValue()));
    mixSmoothed.setTargetValue (finiteOr (settings.mix, mixSmoothed.getTargetValue()));
    driveSmoothed.setTargetValue (finiteOr (settings.drive, driveSmoothed.getTargetValue()));
    toneSmoothed.setTargetValue (finiteOr (settings.tone, toneSmoothed.getTargetValue()));

    const auto requestedVoices = juce::jlimit (1, maxVoices, settings.voices);
    if (requestedVoices != voiceBank.getTargetVoiceCount())
        voiceBank.fadeToVoiceCount (requestedVoices);
}

void ChorusEngine::processChunk (float* left, float* right, int numSamples) noexcept
{
    // In the order the sound flows: parameters and LFO for every sample, the mono sum
    // through the voices, the wet sum through the tone filter, then the mix.
    fillParameters (numSamples);
    fillLfo (numSamples);

    for (int i = 0; i < numSamples; ++i)
        mono[(size_t) i] = (left[i] + right[i]) * 0.5f;

    const voice_kernels::SweepInputs sweep { mono.data(), lfoCos.data(), lfoSin.data(),
                                             parameters.depth.data(), parameters.spread.data() };
    voiceBank.process (sweep, parameters.width.data(), parameters.drive.data(), wetLeft.data(), wetRight.data(), numSamples);
    toneFilter.process (wetLeft.data(), wetRight.data(), parameters.tone.data(), numSamples);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto mix = parameters.mix[i];
        left[i] = left[i] * (1.0f - mix) + wetLeft[i] * mix;
        right[i] = right[i] * (1.0f - mix) + wetRight[i] * mix;
    }
}

void ChorusEngine::fillParameters (int numSamples) noexcept
{
    parameters.steadyRate = fillFrom (rateSmoothed, parameters.rate, numSamples);
    fillFrom (depthSmoothed, parameters.depth, numSamples);
    fillFrom (spreadSmoothed, parameters.spread, numSamples);
    fillFrom (widthSmoothed, parameters.width, numSamples);
    fillFrom (mixSmoothed, parameters.mix, numSamples);
    fillFrom (driveSmoothed, parameters.drive, numSamples);
    fillFrom (toneSmoothed, parameters.tone, numSamples);
}

namespace
{
constexpr auto twoPi = juce::MathConstants<double>::twoPi;

/** A rotation by angle, as the LFO's phasor turns by it each sample. */
struct Turn
{
    double cos, sin;

    explicit Turn (double angle) noexcept
    {
        // At audio rates the angle stays below 0.0015 rad (5 Hz at 22.05 kHz), where these
        // short series are exact in double; only a host's odd, very low rate needs more.
        if (angle < 0.01)
        {
            const auto x2 = angle * angle;
            cos = 1.0 - x2 * (0.5 - x2 / 24.0);
            sin = angle * (1.0 - x2 * (1.0 / 6.0 - x2 / 120.0));
        }
        else
        {
            cos = std::cos (angle);
            sin = std::sin (angle);
        }
    }

    void apply (double& phaseCos, double& phaseSin) const noexcept
    {
        const auto turnedCos = phaseCos * cos - phaseSin * sin;
        phaseSin = phaseSin * cos + phaseCos * sin;
        phaseCos = turnedCos;
    }
};

double wrapPhase (double phase) noexcept
{
    while (phase >= twoPi)
        phase -= twoPi;
    return phase;
}
} // namespace

void ChorusEngine::fillLfo (int numSamples) noexcept
{
    // cos and sin of the LFO phase, turned by each sample's increment instead of
    // computed: set afresh from the phase at every chunk, so rounding cannot pile up.
    auto phaseCos = std::cos (lfoPhase), phaseSin = std::sin (lfoPhase);

    if (parameters.steadyRate)
    {
        // A steady rate turns by one angle throughout: four phasors a sample apart, each
        // turned four samples at a time, keep four independent chains in flight.
        const auto increment = (double) parameters.rate[0] * twoPi / sampleRate;
        const Turn step (increment), fourSteps (4.0 * increment);
        std::array<double, 4> chainCos, chainSin;
        for (size_t c = 0; c < 4; ++c)
        {
            chainCos[c] = phaseCos;
            chainSin[c] = phaseSin;
            step.apply (phaseCos, phaseSin);
        }

        for (size_t i = 0; i < (size_t) numSamples; i += 4)
            for (size_t c = 0; c < 4; ++c)
            {
                lfoCos[i + c] = (float) chainCos[c];
                lfoSin[i + c] = (float) chainSin[c];
                fourSteps.apply (chainCos[c], chainSin[c]);
            }

        lfoPhase = wrapPhase (lfoPhase + increment * numSamples);
        return;
    }

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        lfoCos[i] = (float) phaseCos;
        lfoSin[i] = (float) phaseSin;

        const auto increment = (double) parameters.rate[i] * twoPi / sampleRate;
        lfoPhase = wrapPhase (lfoPhase + increment);
        Turn (increment).apply (phaseCos, phaseSin);
    }
}

void ChorusEngine::recoverFromNonFiniteSignal() noexcept
{
    // NaN or infinity in the input goes into the delay line and from there into the
    // tone filter, whose feedback would then keep it for the rest of the session. The
    // filter's last output shows it once per block at no per-sample cost; clearing the
    // line and the filters then lets the output recover as soon as the input is sound
    // again. A bad value still in the line at a block's end surfaces in the next block.
    if (toneFilter.isSound())
        return;

    voiceBank.reset();
    toneFilter.reset();
}
