// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ChorusEngine.h"

#include <functional>

namespace
{
using vchorus::parameterIndex, vchorus::parameterTable;
constexpr auto rateAt = parameterIndex ("rate"), depthAt = parameterIndex ("depth"), voicesAt = parameterIndex ("voices"),
               spreadAt = parameterIndex ("spread"), widthAt = parameterIndex ("width"), toneAt = parameterIndex ("tone"),
               mixAt = parameterIndex ("mix"), driveAt = parameterIndex ("drive");

bool isSmoothed (size_t parameter) noexcept { return parameterTable[parameter].rampSeconds > 0.0f; }

// A host can hand over a NaN (broken automation, a damaged project); a smoother given
// one would carry it into every later sample, so the target asked for before stands.
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

/** Fills values with the smoothed value's next numSamples steps; true if it held still.
    A value that holds still fills the whole row once, and later chunks find it there
    (rowHolds: the value the whole row holds, if it holds one). */
template <typename Smoothed, size_t size>
bool fillFrom (Smoothed& smoothed, std::array<float, size>& values, std::optional<float>& rowHolds, int numSamples) noexcept
{
    if (! smoothed.isSmoothing())
    {
        const auto value = smoothed.getTargetValue();
        if (! (rowHolds.has_value() && std::equal_to<float>() (*rowHolds, value)))
        {
            values.fill (value);
            rowHolds = value;
        }
        return true;
    }
    for (int i = 0; i < numSamples; ++i)
        values[(size_t) i] = smoothed.getNextValue();
    rowHolds.reset();
    return false;
}
} // namespace

ChorusEngine::ChorusEngine() = default;

void ChorusEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    voiceBank.prepare (newSampleRate, maximumBlockSize);

    for (size_t i = 0; i < smoothed.size(); ++i)
        smoothed[i].reset (newSampleRate, parameterTable[i].rampSeconds);

    toneFilter.prepare (newSampleRate, maximumBlockSize);
    lfoPhase = 0.0;
    prepared = true;
}

void ChorusEngine::process (juce::AudioBuffer<float>& buffer, float rate, float depth, int voices, float spread,
                            float width, float tone, float mix, float drive) VCHORUS_NONBLOCKING
{
    ChorusSettings settings {};
    settings[rateAt] = rate;
    settings[depthAt] = depth;
    settings[voicesAt] = (float) voices;
    settings[spreadAt] = spread;
    settings[widthAt] = width;
    settings[toneAt] = tone;
    settings[mixAt] = mix;
    settings[driveAt] = drive;
    process (buffer, settings);
}

void ChorusEngine::process (juce::AudioBuffer<float>& buffer, const ChorusSettings& settings) VCHORUS_NONBLOCKING
{
    const auto numSamples = buffer.getNumSamples();

    if (! prepared || numSamples == 0 || buffer.getNumChannels() < 2)
        return;

    setTargets (settings);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (left + start, right + start, std::min (chunkSize, numSamples - start));

    recoverFromNonFiniteSignal();
}

void ChorusEngine::setTargets (const ChorusSettings& settings) noexcept
{
    for (size_t i = 0; i < smoothed.size(); ++i)
        if (isSmoothed (i))
            smoothed[i].setTargetValue (finiteOr (settings[i], smoothed[i].getTargetValue()));

    // Converting a NaN to int is undefined; such a value keeps the count asked for before.
    const auto voices = settings[voicesAt];
    const auto requestedVoices = std::isfinite (voices) ? (int) juce::jlimit (1.0f, (float) maxVoices, voices)
                                                        : voiceBank.getTargetVoiceCount();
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

    const auto& steady = parameters.steady;
    const VoiceBank::Inputs voiceInputs { mono.data(), lfoCos.data(), lfoSin.data(), parameters[depthAt], parameters[spreadAt],
                                          parameters[widthAt], parameters[driveAt],
                                          { steady[depthAt], steady[spreadAt], steady[widthAt], steady[driveAt] } };
    voiceBank.process (voiceInputs, wetLeft.data(), wetRight.data(), numSamples);
    toneFilter.process (wetLeft.data(), wetRight.data(), parameters[toneAt], numSamples);

    const auto* mixes = parameters[mixAt];
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto mix = mixes[i];
        left[i] = left[i] * (1.0f - mix) + wetLeft[i] * mix;
        right[i] = right[i] * (1.0f - mix) + wetRight[i] * mix;
    }
}

void ChorusEngine::fillParameters (int numSamples) noexcept
{
    for (size_t i = 0; i < smoothed.size(); ++i)
        if (isSmoothed (i))
            parameters.steady[i] = fillFrom (smoothed[i], parameters.values[i], parameters.rowHolds[i], numSamples);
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

    if (parameters.steady[rateAt])
    {
        // A steady rate turns by one angle throughout: phasors a sample apart, each turned
        // several samples at a time, keep independent chains in flight.
        const auto increment = (double) parameters[rateAt][0] * twoPi / sampleRate;
        const Turn step (increment), chainStep (voice_kernels::lfoChains * increment);
        std::array<double, voice_kernels::lfoChains> chainCos, chainSin;
        for (size_t c = 0; c < chainCos.size(); ++c)
        {
            chainCos[c] = phaseCos;
            chainSin[c] = phaseSin;
            step.apply (phaseCos, phaseSin);
        }
        kernels->lfo (chainCos.data(), chainSin.data(), chainStep.cos, chainStep.sin, lfoCos.data(), lfoSin.data(), numSamples);

        lfoPhase = wrapPhase (lfoPhase + increment * numSamples);
        return;
    }

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        lfoCos[i] = (float) phaseCos;
        lfoSin[i] = (float) phaseSin;

        const auto increment = (double) parameters[rateAt][i] * twoPi / sampleRate;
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
    if (! toneFilter.isSound())
        reset();
}

void ChorusEngine::reset() noexcept
{
    voiceBank.reset();
    toneFilter.reset();
}
