#include "ChorusEngine.h"

namespace
{
constexpr double rampSeconds = 0.05;
constexpr double toneRampSeconds = 0.1;

// A host can hand over a NaN (broken automation, a damaged project); a smoother given
// one would carry it into every later sample, so the target asked for before stands.
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

template <typename Smoothed, size_t size>
void fillFrom (Smoothed& smoothed, std::array<float, size>& values, int numSamples) noexcept
{
    if (! smoothed.isSmoothing())
    {
        std::fill_n (values.begin(), numSamples, smoothed.getTargetValue());
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        values[(size_t) i] = smoothed.getNextValue();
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
    fillFrom (rateSmoothed, parameters.rate, numSamples);
    fillFrom (depthSmoothed, parameters.depth, numSamples);
    fillFrom (spreadSmoothed, parameters.spread, numSamples);
    fillFrom (widthSmoothed, parameters.width, numSamples);
    fillFrom (mixSmoothed, parameters.mix, numSamples);
    fillFrom (driveSmoothed, parameters.drive, numSamples);
    fillFrom (toneSmoothed, parameters.tone, numSamples);
}

void ChorusEngine::fillLfo (int numSamples) noexcept
{
    // cos and sin of the LFO phase, turned by each sample's increment instead of
    // computed: set afresh from the phase at every chunk, so rounding cannot pile up.
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    auto phaseCos = std::cos (lfoPhase), phaseSin = std::sin (lfoPhase);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        lfoCos[i] = (float) phaseCos;
        lfoSin[i] = (float) phaseSin;

        const auto increment = (double) parameters.rate[i] * twoPi / sampleRate;
        lfoPhase += increment;
        if (lfoPhase >= twoPi)
            lfoPhase -= twoPi;

        // At audio rates the increment stays below 0.0015 rad (5 Hz at 22.05 kHz), where
        // these short series are exact in double; only a host's odd, very low rate needs more.
        double turnCos, turnSin;
        if (increment < 0.01)
        {
            const auto x2 = increment * increment;
            turnCos = 1.0 - x2 * (0.5 - x2 / 24.0);
            turnSin = increment * (1.0 - x2 * (1.0 / 6.0 - x2 / 120.0));
        }
        else
        {
            turnCos = std::cos (increment);
            turnSin = std::sin (increment);
        }
        const auto turnedCos = phaseCos * turnCos - phaseSin * turnSin;
        phaseSin = phaseSin * turnCos + phaseCos * turnSin;
        phaseCos = turnedCos;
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
