#include "ChorusEngine.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

// Slightly different sweep depths keep the voices from moving in lockstep.
constexpr std::array<float, ChorusEngine::maxVoices> voiceDepthScales {
    0.85112876f, 0.85115564f, 0.8511825f, 0.85120934f, 0.8512362f, 0.8512631f, 0.85129f, 0.85131687f
};

constexpr double maxDelayMs = 50.0;
constexpr float baseDelayMs = 10.0f;
constexpr float sweepMs = 5.0f;
constexpr float fullSpreadMs = 15.0f;
constexpr double rampSeconds = 0.05;
constexpr double toneRampSeconds = 0.1;
constexpr double voiceFadeMs = 50.0;
constexpr float toneRedesignThreshold = 0.001f;
constexpr float defaultCutoffHz = 8000.0f;
constexpr float minimumDrive = 0.01f;

// The bilinear low-pass stays a stable low-pass only below Nyquist; near it the poles
// approach the unit circle. Capping here leaves the whole tone range intact at 44.1 kHz
// and above, and keeps lower sample rates stable.
constexpr float maxCutoffFraction = 0.46f;

float inverseSqrt (int count) { return 1.0f / std::sqrt ((float) count); }
} // namespace

ChorusEngine::ChorusEngine()
{
    for (size_t i = 0; i < chorusVoices.size(); ++i)
        chorusVoices[i].depthScale = voiceDepthScales[i];

    // Second-order pass-through sets, one per filter, that designToneFilter rewrites in
    // place: the audio thread never allocates coefficients.
    for (auto* filter : { &toneFilterLeft, &toneFilterRight })
        filter->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

void ChorusEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    const auto maxDelay = (int) (maxDelayMs * newSampleRate / 1000.0);
    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 1 };

    for (auto& voice : chorusVoices)
    {
        voice.delayLine.setMaximumDelayInSamples (maxDelay);
        voice.delayLine.prepare (spec);
    }

    for (auto* smoothed : { &rateSmoothed, &depthSmoothed, &spreadSmoothed, &widthSmoothed, &mixSmoothed, &driveSmoothed })
        smoothed->reset (newSampleRate, rampSeconds);
    toneSmoothed.reset (newSampleRate, toneRampSeconds);

    designToneFilter (defaultCutoffHz);
    toneFilterLeft.reset();
    toneFilterRight.reset();
    lastToneValue = 0.0f;

    voiceFadeIncrement = 1.0f / (float) (voiceFadeMs * newSampleRate / 1000.0);
    layoutVoices (currentVoiceCount);
    lfoPhase = 0.0f;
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
                            float drive)
{
    const auto numSamples = buffer.getNumSamples();

    if (! prepared || numSamples == 0 || buffer.getNumChannels() < 2)
        return;

    rateSmoothed.setTargetValue (rate);
    depthSmoothed.setTargetValue (depth);
    spreadSmoothed.setTargetValue (spread);
    widthSmoothed.setTargetValue (width);
    mixSmoothed.setTargetValue (mix);
    driveSmoothed.setTargetValue (drive);
    toneSmoothed.setTargetValue (tone);

    const auto requestedVoices = juce::jlimit (1, maxVoices, voices);
    if (requestedVoices != targetVoiceCount)
    {
        targetVoiceCount = requestedVoices;
        voiceFade = 0.0f;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
        processSample (left[i], right[i], nextSmoothedValues());
}

ChorusEngine::SampleParameters ChorusEngine::nextSmoothedValues() noexcept
{
    SampleParameters p;
    p.rate = rateSmoothed.getNextValue();
    p.depth = depthSmoothed.getNextValue();
    p.spread = spreadSmoothed.getNextValue();
    p.width = widthSmoothed.getNextValue();
    p.mix = mixSmoothed.getNextValue();
    p.drive = driveSmoothed.getNextValue();
    p.tone = toneSmoothed.getNextValue();
    return p;
}

void ChorusEngine::processSample (float& left, float& right, const SampleParameters& p) noexcept
{
    updateToneFilter (p.tone);

    const auto phaseIncrement = p.rate * twoPi / (float) sampleRate;
    const auto dryLeft = left;
    const auto dryRight = right;
    const auto mono = (dryLeft + dryRight) * 0.5f;
    wetLeft = 0.0f;
    wetRight = 0.0f;

    float norm;
    if (voiceFade >= 1.0f)
    {
        renderVoices (currentVoiceCount, 1.0f, mono, p);
        norm = inverseSqrt (currentVoiceCount);
    }
    else
    {
        renderVoices (currentVoiceCount, 1.0f - voiceFade, mono, p);
        renderVoices (targetVoiceCount, voiceFade, mono, p);
        voiceFade += voiceFadeIncrement;

        if (voiceFade >= 1.0f)
        {
            voiceFade = 1.0f;
            currentVoiceCount = targetVoiceCount;
            layoutVoices (currentVoiceCount);
            norm = inverseSqrt (currentVoiceCount);
        }
        else
        {
            const auto from = inverseSqrt (currentVoiceCount);
            norm = from + (inverseSqrt (targetVoiceCount) - from) * voiceFade;
        }
    }

    wetLeft = toneFilterLeft.processSample (wetLeft * norm);
    wetRight = toneFilterRight.processSample (wetRight * norm);

    left = dryLeft * (1.0f - p.mix) + wetLeft * p.mix;
    right = dryRight * (1.0f - p.mix) + wetRight * p.mix;

    lfoPhase += phaseIncrement;
    if (lfoPhase >= twoPi)
        lfoPhase -= twoPi;
}

void ChorusEngine::renderVoices (int count, float gain, float mono, const SampleParameters& p) noexcept
{
    const auto sr = (float) sampleRate;

    for (int i = 0; i < count; ++i)
    {
        auto& voice = chorusVoices[(size_t) i];

        const auto lfo = std::sin (lfoPhase + voice.phaseOffset);
        const auto spreadOffsetMs = count < 2 ? 0.0f
                                              : p.spread * fullSpreadMs * (2.0f * (float) i / (float) (count - 1) - 1.0f);
        const auto delayMs = lfo * (p.depth * voice.depthScale) * sweepMs + (spreadOffsetMs + baseDelayMs);
        const auto delaySamples = delayMs / 1000.0f * sr;

        // A negative centre (full spread pulls voice 0 below zero) keeps the last delay.
        if (delaySamples >= 0.0f)
            voice.delayLine.setDelay (delaySamples);

        auto y = voice.delayLine.popSample (0);
        voice.delayLine.pushSample (0, mono);

        if (p.drive >= minimumDrive)
        {
            // The negative half is driven a little less, for a touch of even harmonics.
            const auto k = 1.0f + p.drive * 0.5f * (y >= 0.0f ? 1.0f : 0.9f);
            y = std::tanh (k * y) / std::tanh (k);
        }

        const auto theta = ((voice.panPosition - 0.5f) * p.width + 0.5f) * halfPi;
        wetLeft += std::cos (theta) * y * gain;
        wetRight += std::sin (theta) * y * gain;
    }
}

void ChorusEngine::updateToneFilter (float tone) noexcept
{
    if (std::abs (tone - lastToneValue) > toneRedesignThreshold)
    {
        designToneFilter (toneToCutoff (tone));
        lastToneValue = tone;
    }
}

float ChorusEngine::toneToCutoff (float tone)
{
    return tone < 0.0f ? 2000.0f + 6000.0f * (tone + 1.0f)
                       : 8000.0f + 12000.0f * tone;
}

float ChorusEngine::cappedCutoff (float frequency) const noexcept
{
    return juce::jmin (frequency, maxCutoffFraction * (float) sampleRate);
}

void ChorusEngine::designToneFilter (float frequency)
{
    const auto sr = (float) sampleRate;
    const auto n = 1.0f / std::tan (juce::MathConstants<float>::pi * cappedCutoff (frequency) / sr);
    const auto c = 1.0f / (1.0f + juce::MathConstants<float>::sqrt2 * n + n * n);

    for (auto* filter : { &toneFilterLeft, &toneFilterRight })
    {
        auto* coefficients = filter->coefficients->getRawCoefficients();
        coefficients[0] = c;
        coefficients[1] = 2.0f * c;
        coefficients[2] = c;
        coefficients[3] = 2.0f * c * (1.0f - n * n);
        coefficients[4] = c * (1.0f - juce::MathConstants<float>::sqrt2 * n + n * n);
    }
}

void ChorusEngine::layoutVoices (int count)
{
    const auto n = juce::jlimit (1, maxVoices, count);

    for (int i = 0; i < n; ++i)
    {
        auto& voice = chorusVoices[(size_t) i];
        voice.phaseOffset = twoPi * (float) i / (float) n;
        voice.panPosition = n >= 2 ? (float) i / (float) (n - 1) : 0.5f;
    }
}
