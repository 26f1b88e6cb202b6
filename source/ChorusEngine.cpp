#include "ChorusEngine.h"


namespace
{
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

// A host can hand over a NaN (broken automation, a damaged project); a smoother given
// one would carry it into every later sample, so the target asked for before stands.
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

// Where each voice's centre sits across the spread, -1 (voice 0) to +1 (the last voice),
// for every voice count: 2i / (count - 1) - 1, and 0 for a single voice.
using SpreadTable = std::array<std::array<float, ChorusEngine::maxVoices>, ChorusEngine::maxVoices + 1>;

SpreadTable makeSpreadPositionTable()
{
    SpreadTable table {};
    for (int count = 2; count <= ChorusEngine::maxVoices; ++count)
        for (int i = 0; i < count; ++i)
            table[(size_t) count][(size_t) i] = 2.0f * (float) i / (float) (count - 1) - 1.0f;
    return table;
}

const SpreadTable spreadPositionTable = makeSpreadPositionTable();

} // namespace

void VoiceLayout::arrange (int voiceCount) noexcept
{
    count = juce::jlimit (1, maxVoices, voiceCount);

    for (int i = 0; i < count; ++i)
    {
        const auto offset = juce::MathConstants<double>::twoPi * i / count;
        phaseOffset[(size_t) i] = (float) offset;
        offsetCos[(size_t) i] = (float) std::cos (offset);
        offsetSin[(size_t) i] = (float) std::sin (offset);
        panPosition[(size_t) i] = count >= 2 ? (float) i / (float) (count - 1) : 0.5f;
    }
}

const VoiceLayout::PanGains& VoiceLayout::panGains (int voice, float width) noexcept
{
    // Width only moves during a ramp and positions only at a layout, so the gains are
    // recomputed rarely, with exactly the arithmetic of a fresh computation.
    auto& cache = panCache[(size_t) voice];
    const auto position = panPosition[(size_t) voice];
    if (! juce::exactlyEqual (width, cache.width) || ! juce::exactlyEqual (position, cache.position))
    {
        const auto theta = ((position - 0.5f) * width + 0.5f) * halfPi;
        cache = { width, position, std::cos (theta), std::sin (theta) };
    }
    return cache;
}

ChorusEngine::ChorusEngine()
{
    // Second-order pass-through sets, one per filter, that designToneFilter rewrites in
    // place: the audio thread never allocates coefficients.
    for (auto* filter : { &toneFilterLeft, &toneFilterRight })
        filter->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    for (auto& layout : layouts)
        layout.arrange (currentVoiceCount);
}

void ChorusEngine::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;

    const auto maxDelay = (int) (maxDelayMs * newSampleRate / 1000.0);

    delayLine.setMaximumDelayInSamples (maxDelay);

    // A voice may read at its last delay for a while (see VoiceLayout::taps): it must
    // lie within the line at the new rate too.
    for (auto& layout : layouts)
        for (auto& tap : layout.taps)
            tap = delayLine.positionFor (tap.delay);

    for (auto* smoothed : { &rateSmoothed, &depthSmoothed, &spreadSmoothed, &widthSmoothed, &mixSmoothed, &driveSmoothed })
        smoothed->reset (newSampleRate, rampSeconds);
    toneSmoothed.reset (newSampleRate, toneRampSeconds);

    designToneFilter (defaultCutoffHz);
    toneFilterLeft.reset();
    toneFilterRight.reset();
    lastToneValue = 0.0f;

    voiceFadeIncrement = 1.0f / (float) (voiceFadeMs * newSampleRate / 1000.0);
    layoutVoices (currentVoiceCount);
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

    rateSmoothed.setTargetValue (finiteOr (rate, rateSmoothed.getTargetValue()));
    depthSmoothed.setTargetValue (finiteOr (depth, depthSmoothed.getTargetValue()));
    spreadSmoothed.setTargetValue (finiteOr (spread, spreadSmoothed.getTargetValue()));
    widthSmoothed.setTargetValue (finiteOr (width, widthSmoothed.getTargetValue()));
    mixSmoothed.setTargetValue (finiteOr (mix, mixSmoothed.getTargetValue()));
    driveSmoothed.setTargetValue (finiteOr (drive, driveSmoothed.getTargetValue()));
    toneSmoothed.setTargetValue (finiteOr (tone, toneSmoothed.getTargetValue()));

    const auto requestedVoices = juce::jlimit (1, maxVoices, voices);
    if (requestedVoices != targetVoiceCount)
        startVoiceChange (requestedVoices);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    lfoCos = std::cos (lfoPhase);
    lfoSin = std::sin (lfoPhase);

    for (int i = 0; i < numSamples; ++i)
        processSample (left[i], right[i], nextSmoothedValues());

    recoverFromNonFiniteSignal();
}

void ChorusEngine::recoverFromNonFiniteSignal() noexcept
{
    // NaN or infinity in the input goes into the delay lines and from there into the
    // tone filter, whose feedback would then keep it for the rest of the session. The
    // filter's last output shows it once per block at no per-sample cost; clearing the
    // lines and the filters then lets the output recover as soon as the input is sound
    // again. A bad value still in a line at a block's end surfaces in the next block.
    if (std::isfinite (wetLeft) && std::isfinite (wetRight))
        return;

    delayLine.reset();

    toneFilterLeft.reset();
    toneFilterRight.reset();
    wetLeft = 0.0f;
    wetRight = 0.0f;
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

void ChorusEngine::startVoiceChange (int count) noexcept
{
    // The new layout fades in from the settled one (a request mid-fade starts again from
    // there). Its voices start from the settled layout's delays, which matters only to a
    // voice whose first delay comes out negative.
    targetVoiceCount = count;
    voiceFade = 0.0f;
    auto& target = layouts[(size_t) (1 - currentLayout)];
    target.arrange (count);
    target.taps = layouts[(size_t) currentLayout].taps;
}

void ChorusEngine::processSample (float& left, float& right, const SampleParameters& p) noexcept
{
    updateToneFilter (p.tone);

    const auto phaseIncrement = (double) p.rate * juce::MathConstants<double>::twoPi / sampleRate;
    const auto dryLeft = left;
    const auto dryRight = right;
    const auto mono = (dryLeft + dryRight) * 0.5f;
    wetLeft = 0.0f;
    wetRight = 0.0f;

    auto& current = layouts[(size_t) currentLayout];
    float norm;
    if (voiceFade >= 1.0f)
    {
        renderVoices (current, 1.0f, p);
        norm = inverseSqrt (currentVoiceCount);
    }
    else
    {
        renderVoices (current, 1.0f - voiceFade, p);
        renderVoices (layouts[(size_t) (1 - currentLayout)], voiceFade, p);
        voiceFade += voiceFadeIncrement;

        if (voiceFade >= 1.0f)
        {
            voiceFade = 1.0f;
            currentVoiceCount = targetVoiceCount;
            currentLayout = 1 - currentLayout;
            norm = inverseSqrt (currentVoiceCount);
        }
        else
        {
            const auto from = inverseSqrt (currentVoiceCount);
            norm = from + (inverseSqrt (targetVoiceCount) - from) * voiceFade;
        }
    }

    // Every voice has read; the sample goes in once, whatever the voice count, so a voice
    // that joins later reads what was played just before it.
    delayLine.pushSample (mono);

    wetLeft = toneFilterLeft.processSample (wetLeft * norm);
    wetRight = toneFilterRight.processSample (wetRight * norm);

    left = dryLeft * (1.0f - p.mix) + wetLeft * p.mix;
    right = dryRight * (1.0f - p.mix) + wetRight * p.mix;

    lfoPhase += phaseIncrement;
    if (lfoPhase >= juce::MathConstants<double>::twoPi)
        lfoPhase -= juce::MathConstants<double>::twoPi;

    // At audio rates the increment stays below 0.0015 rad (5 Hz at 22.05 kHz), where
    // these short series are exact in double; only a host's odd, very low rate needs more.
    double turnCos, turnSin;
    if (phaseIncrement < 0.01)
    {
        const auto x2 = phaseIncrement * phaseIncrement;
        turnCos = 1.0 - x2 * (0.5 - x2 / 24.0);
        turnSin = phaseIncrement * (1.0 - x2 * (1.0 / 6.0 - x2 / 120.0));
    }
    else
    {
        turnCos = std::cos (phaseIncrement);
        turnSin = std::sin (phaseIncrement);
    }
    const auto turnedCos = lfoCos * turnCos - lfoSin * turnSin;
    lfoSin = lfoSin * turnCos + lfoCos * turnSin;
    lfoCos = turnedCos;
}

void ChorusEngine::renderVoices (VoiceLayout& layout, float gain, const SampleParameters& p) noexcept
{
    const auto count = layout.count;
    const auto& spreadPositions = spreadPositionTable[(size_t) count];
    std::array<float, maxVoices> sweep, delayed, tap1, tap2, tap3, tap4, fraction;
    std::array<double, maxVoices> delaySamples;

    // Each stage runs over all voices before the next: the voices are independent, so
    // their sines, delay reads and tanh evaluations overlap instead of queueing, and
    // the plain arithmetic stages vectorise.
    // sin (phase + offset), by angle addition.
    const auto phaseCos = (float) lfoCos, phaseSin = (float) lfoSin;
    for (int i = 0; i < count; ++i)
        sweep[(size_t) i] = phaseSin * layout.offsetCos[(size_t) i] + phaseCos * layout.offsetSin[(size_t) i];

    // In double: a delay of 1,300 samples kept in float is off by 1e-4 of a sample, which
    // on bright material is -80 dB of error per voice.
    const auto samplesPerMs = sampleRate / 1000.0;
    for (int i = 0; i < count; ++i)
    {
        const auto spreadOffsetMs = (double) p.spread * fullSpreadMs * spreadPositions[(size_t) i];
        const auto delayMs = (double) sweep[(size_t) i] * ((double) p.depth * voiceDepthScales[(size_t) i]) * sweepMs + (spreadOffsetMs + baseDelayMs);
        delaySamples[(size_t) i] = delayMs * samplesPerMs;
    }

    for (int i = 0; i < count; ++i)
    {
        auto& tap = layout.taps[(size_t) i];

        // A negative centre (full spread pulls voice 0 below zero) keeps the last delay.
        if (delaySamples[(size_t) i] >= 0.0)
            tap = delayLine.positionFor (delaySamples[(size_t) i]);

        const auto taps = delayLine.readTapsAt (tap);
        tap1[(size_t) i] = taps.value1;
        tap2[(size_t) i] = taps.value2;
        tap3[(size_t) i] = taps.value3;
        tap4[(size_t) i] = taps.value4;
        fraction[(size_t) i] = taps.fraction;
    }

    for (int i = 0; i < count; ++i)
        delayed[(size_t) i] = LagrangeDelayLine::interpolate (tap1[(size_t) i], tap2[(size_t) i], tap3[(size_t) i], tap4[(size_t) i], fraction[(size_t) i]);

    updateDriveShape (p.drive);

    if (driveShape.active)
        shapeVoices (delayed, count);

    auto left = wetLeft, right = wetRight;

    for (int i = 0; i < count; ++i)
    {
        const auto& pan = layout.panGains (i, p.width);
        left += pan.left * delayed[(size_t) i] * gain;
        right += pan.right * delayed[(size_t) i] * gain;
    }

    wetLeft = left;
    wetRight = right;
}

void ChorusEngine::shapeVoices (std::array<float, maxVoices>& samples, int count) const noexcept
{
    // tanh (k y) / tanh (k), with tanh (x) = (e^2x - 1) / (e^2x + 1) in double precision:
    // rounded to float it is std::tanh to within an ulp, at a third of the cost. Beyond
    // |x| = 20 tanh is 1 in float, so clamping there keeps e^2x finite and changes nothing.
    // The exp calls stay scalar; the arithmetic around them runs over all voices at once.
    std::array<float, maxVoices> inverseTanhK;
    std::array<double, maxVoices> exp2x;

    for (int i = 0; i < count; ++i)
    {
        // Chosen by sign without a branch: the sign of audio is a coin toss for a predictor.
        const auto half = (size_t) (samples[(size_t) i] < 0.0f);
        samples[(size_t) i] = juce::jlimit (-20.0f, 20.0f, driveShape.k[half] * samples[(size_t) i]);
        inverseTanhK[(size_t) i] = driveShape.inverseTanhK[half];
    }

    for (int i = 0; i < count; ++i)
        exp2x[(size_t) i] = std::exp (2.0 * (double) samples[(size_t) i]);

    for (int i = 0; i < count; ++i)
    {
        const auto e = exp2x[(size_t) i];
        samples[(size_t) i] = (float) ((e - 1.0) / (e + 1.0)) * inverseTanhK[(size_t) i];
    }
}

void ChorusEngine::updateDriveShape (float drive) noexcept
{
    if (juce::exactlyEqual (drive, driveShape.drive))
        return;

    // The negative half is driven a little less, for a touch of even harmonics.
    driveShape.drive = drive;
    driveShape.active = drive >= minimumDrive;
    driveShape.k = { 1.0f + drive * 0.5f * 1.0f, 1.0f + drive * 0.5f * 0.9f };
    driveShape.inverseTanhK = { 1.0f / std::tanh (driveShape.k[0]), 1.0f / std::tanh (driveShape.k[1]) };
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
    layouts[(size_t) currentLayout].arrange (count);
}
