// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
// Equal-power panning puts a single centred voice at theta = pi/4, so cos (quarterPi), about
// 0.7071, is the gain on each side for one voice. Several tests below multiply by it or divide by
// it.
constexpr float quarterPi = juce::MathConstants<float>::pi / 4.0f;

// The impulse is 1 at sample 0 on both channels, so the mono feed (the mean of the two) is also 1
// there. Each voice tap then shows up as its own gain, passed through the tone filter, at its
// delay.
juce::AudioBuffer<float> impulse (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    return buffer;
}

// With left = 1 and right = -1, the mono feed is exactly zero, so only the dry path is heard.
// Equal values give a steady DC level.
juce::AudioBuffer<float> constant (float left, float right, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        buffer.setSample (0, i, left);
        buffer.setSample (1, i, right);
    }
    return buffer;
}

// Comparison is exact, not within a tolerance. An ASSERT inside this void helper returns only from
// the helper, so a shape mismatch skips the sample loop but the calling test goes on.
void expectBuffersEqual (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
}
} // namespace

// Mix 0 must leave the output exactly equal to the input, even while the voice count and tone
// change every block. Starting the ramp from zero toward a target of zero keeps the wet gain at
// exactly 0.
TEST (ChorusEngine, MixZeroPassesInputBitForBit)
{
    ChorusEngine engine;
    engine.prepare (44100.0, 512);

    Settings settings;
    settings["mix"] = 0.0f;
    auto input = noise (2, 8192);
    auto output = input;

    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        // start / 512 runs from 0 to 15, so the voice count cycles 1..8 twice and starts a
        // crossfade on every block.
        settings["voices"] = 1 + (start / 512) % 8;
        // Tone sweeps from -1 up to -1 + 7680 / 4096 = 0.875, so the filter is redesigned on every
        // block.
        settings["tone"] = -1.0f + (float) start / 4096.0f;
        // This buffer refers to output's own memory from sample start onward, so processing it
        // writes straight into output.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 512);
        process (engine, block, settings);
    }

    expectBuffersEqual (output, input);
}

// With depth 0 and one centred voice, the wet path has no modulation. It reduces to: mean of the
// channels, delayed 10 ms, shaped, scaled by the centre pan gain, then low-passed. The reference
// is built in double precision.
TEST (ChorusEngine, OneVoiceAtDepthZeroIsTheInputDelayedShapedAndFiltered)
{
    constexpr double sampleRate = 44100.0;
    constexpr int delay = 441; // 10 ms

    Settings settings;
    settings["depth"] = 0.0f;
    settings["voices"] = 1;
    settings["mix"] = 1.0f;
    settings["drive"] = 0.3f;

    ChorusEngine engine;
    settle (engine, sampleRate, settings);

    auto buffer = noise (2, 4096, 0.8f);
    std::vector<double> wet;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The 441 samples before this buffer are taken as silence.
        const auto mono = i >= delay ? 0.5 * ((double) buffer.getSample (0, i - delay) + buffer.getSample (1, i - delay)) : 0.0;
        // Left and right are the same, because the centre gains cos (pi/4) and sin (pi/4) are
        // equal.
        wet.push_back (std::cos ((double) quarterPi) * shape (mono, settings["drive"]));
    }

    // 8 kHz is toneToCutoff (0), as the ToneMapsToCutoff cases show.
    ReferenceLowPass left (8000.0, sampleRate);
    const auto expected = left.process (wet);

    process (engine, buffer, settings);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), expected[(size_t) i], 2.0e-5) << i;
        ASSERT_NEAR (buffer.getSample (1, i), expected[(size_t) i], 2.0e-5) << i;
    }
}

TEST (ChorusEngine, ImpulseLandsOnEachVoiceTapWithEqualPowerGains)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int voices;
        float width;
        float spread;
    };

    // 48 kHz puts every spread centre on a whole sample, so taps are exact.
    const Case cases[] = {
        { "one voice is centred whatever the width", 44100.0, 1, 1.0f, 1.0f },
        { "two voices", 44100.0, 2, 0.5f, 0.0f },
        { "four voices at width 0 sit in the centre", 44100.0, 4, 0.0f, 0.0f },
        { "four voices at width 1 span hard left to hard right", 44100.0, 4, 1.0f, 0.0f },
        { "eight voices", 44100.0, 8, 0.7f, 0.0f },
        { "three voices at half spread: 2.5, 10, 17.5 ms", 48000.0, 3, 1.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Settings settings;
        settings["depth"] = 0.0f;
        settings["drive"] = 0.0f;
        settings["mix"] = 1.0f;
        settings["voices"] = c.voices;
        settings["width"] = c.width;
        settings["spread"] = c.spread;

        ChorusEngine engine;
        settle (engine, c.sampleRate, settings);

        // The latest possible tap is 10 + 15 = 25 ms, so 40 ms covers every tap plus some of the
        // filter's ring.
        const int length = (int) (0.04 * c.sampleRate);
        std::vector<double> wetLeft ((size_t) length), wetRight ((size_t) length);
        // Each voice is scaled by 1 / sqrt (voices), so the voices sum with equal power. For
        // example, 4 voices give 0.5 each.
        const auto norm = 1.0 / std::sqrt ((double) c.voices);

        for (int i = 0; i < c.voices; ++i)
        {
            // Voice centres are spread evenly from -15 * spread to +15 * spread ms around 10 ms.
            // With three voices at spread 0.5 that is -7.5, 0, +7.5 ms, giving taps of 120, 480
            // and 840 samples at 48 kHz.
            const auto offsetMs = c.voices < 2 ? 0.0 : c.spread * 15.0 * (2.0 * i / (c.voices - 1) - 1.0);
            const auto tap = (int) std::lround ((10.0 + offsetMs) * c.sampleRate / 1000.0);
            const auto pan = c.voices < 2 ? 0.5 : (double) i / (c.voices - 1);
            // Width scales each pan position about the centre. Width 0 puts every voice at pi/4.
            // At width 1, pan 0 gives theta 0 (left only) and pan 1 gives pi/2 (right only).
            const auto theta = ((pan - 0.5) * c.width + 0.5) * juce::MathConstants<double>::halfPi;
            // The gains accumulate because taps can coincide. At spread 0, every voice lands on
            // sample 441 at 44.1 kHz.
            wetLeft[(size_t) tap] += std::cos (theta) * norm;
            wetRight[(size_t) tap] += std::sin (theta) * norm;
        }

        ReferenceLowPass leftFilter (8000.0, c.sampleRate), rightFilter (8000.0, c.sampleRate);
        const auto expectedLeft = leftFilter.process (wetLeft);
        const auto expectedRight = rightFilter.process (wetRight);

        auto buffer = impulse (length);
        process (engine, buffer, settings);

        for (int i = 0; i < length; ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), expectedLeft[(size_t) i], 1.0e-5) << "left " << i;
            ASSERT_NEAR (buffer.getSample (1, i), expectedRight[(size_t) i], 1.0e-5) << "right " << i;
        }
    }
}

TEST (ChorusEngine, VoiceWithNegativeCentreKeepsItsLastDelay)
{
    // Full spread with four voices centres voice 0 at -5 ms: its delay can never be
    // set, so it reads at whatever delay it last had while the others land on 5, 15, 25 ms.
    constexpr double sampleRate = 48000.0;
    Settings settings;
    settings["depth"] = 0.0f;
    settings["drive"] = 0.0f;
    settings["mix"] = 1.0f;
    settings["voices"] = 4;
    settings["width"] = 1.0f;
    settings["spread"] = 1.0f;

    ChorusEngine engine;
    settle (engine, sampleRate, settings);
    // The voice 0 delay read here is the one left from before its centre went negative. The check
    // only bounds it to under one sample.
    const auto frozenDelay = probe (engine).currentTaps().delay (0);
    EXPECT_GE (frozenDelay, 0.0f);
    EXPECT_LT (frozenDelay, 1.0f);

    const int length = (int) (0.04 * sampleRate);
    auto buffer = impulse (length);
    process (engine, buffer, settings);
    EXPECT_EQ (probe (engine).currentTaps().delay (0), frozenDelay);

    // Voice 0 is hard left, so the right channel carries the three other taps alone.
    std::vector<double> wetRight ((size_t) length);
    // These are 5, 15 and 25 ms at 48 kHz.
    const int taps[] = { 240, 720, 1200 };
    // Voice i sits at pan i / 3, which at width 1 gives right gain sin (i / 3 * pi / 2), times 1 /
    // sqrt (4) = 0.5. Voice 0's right gain is sin (0) = 0, so its frozen tap cannot show on this
    // side.
    for (int i = 1; i < 4; ++i)
        wetRight[(size_t) taps[i - 1]] = std::sin (i / 3.0 * juce::MathConstants<double>::halfPi) * 0.5;

    ReferenceLowPass rightFilter (8000.0, sampleRate);
    const auto expectedRight = rightFilter.process (wetRight);
    for (int i = 0; i < length; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), expectedRight[(size_t) i], 1.0e-5) << i;
}

TEST (ChorusEngine, DriveShapesEachVoice)
{
    struct Case { float drive; float input; float expected; };
    // The shaper is not symmetric at drive 0.3: +0.5 becomes 0.6347 but -0.5 becomes -0.6319. At
    // drive 0.005 the shaper leaves 0.5 unchanged within the 1e-4 tolerance.
    const Case cases[] = {
        { 0.3f, 0.5f, 0.6347f },
        { 0.3f, -0.5f, -0.6319f },
        { 1.0f, 1.0f, 1.0f },
        { 1.0f, -1.0f, -1.0f },
        { 0.005f, 0.5f, 0.5f },
        { 0.005f, -0.5f, -0.5f },
    };

    for (const auto& c : cases)
    {
        Settings settings;
        settings["depth"] = 0.0f;
        settings["voices"] = 1;
        settings["mix"] = 1.0f;
        settings["drive"] = c.drive;

        ChorusEngine engine;
        settle (engine, 44100.0, settings);

        // A steady level through one centred voice: the low-pass passes DC unchanged,
        // so the output is the shaped level times the centre pan gain.
        auto buffer = constant (c.input, c.input, 8192);
        process (engine, buffer, settings);
        // Dividing by cos (pi/4) removes the centre pan gain and leaves only the shaper's output.
        const auto shaped = buffer.getSample (0, 8191) / std::cos (quarterPi);
        EXPECT_NEAR (shaped, c.expected, 1.0e-4) << "drive " << c.drive << " input " << c.input;
    }
}

TEST (ChorusEngine, ToneMapsToCutoff)
{
    struct Case { float tone; float cutoff; };
    // The mapping is linear on each side of 0: 6 kHz per unit below (from -1 to 0, 2 to 8 kHz) and
    // 12 kHz per unit above (from 0 to 1, 8 to 20 kHz).
    const Case cases[] = { { -1.0f, 2000.0f }, { -0.5f, 5000.0f }, { 0.0f, 8000.0f }, { 0.5f, 14000.0f }, { 1.0f, 20000.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ToneFilter::toneToCutoff (c.tone), c.cutoff) << c.tone;
}

// Worked out with the Audio EQ Cookbook's low-pass at Q = 1/sqrt 2, another route to the
// same filter: w0 = 2 pi f0 / fs, alpha = sin (w0) / (2 Q), b0 = (1 - cos w0) / 2 / a0, ...
TEST (ChorusEngine, LowPassDesignGivesKnownCoefficients)
{
    // The expected values are the normalised coefficients b0, b1, b2, a1, a2, with a0 already
    // divided out.
    struct Case { double sampleRate, cutoff; LowPassCoefficients<double> expected; };
    const Case cases[] = {
        { 48000.0, 8000.0, { 0.155051025721682, 0.310102051443364, 0.155051025721682, -0.620204102886729, 0.240408205773457 } },
        { 44100.0, 2000.0, { 0.0168191501070571, 0.0336383002141142, 0.0168191501070571, -1.60109239418362, 0.668368994611847 } },
        { 96000.0, 20000.0, { 0.220194700272959, 0.440389400545917, 0.220194700272959, -0.30756635979221, 0.188345160884045 } },
    };
    for (const auto& c : cases)
    {
        const auto inDouble = butterworthLowPass (c.cutoff, c.sampleRate);
        // The float overload of the same design must agree to within 2e-6. The double overload
        // must agree to within 1e-12.
        const auto inFloat = butterworthLowPass ((float) c.cutoff, (float) c.sampleRate);
        const std::pair<double, float> designs[] = { { inDouble.b0, inFloat.b0 }, { inDouble.b1, inFloat.b1 }, { inDouble.b2, inFloat.b2 },
                                                     { inDouble.a1, inFloat.a1 }, { inDouble.a2, inFloat.a2 } };
        const double expected[] = { c.expected.b0, c.expected.b1, c.expected.b2, c.expected.a1, c.expected.a2 };
        for (size_t i = 0; i < std::size (expected); ++i)
        {
            EXPECT_NEAR (designs[i].first, expected[i], 1.0e-12) << c.cutoff << " Hz at " << c.sampleRate << ", coefficient " << i;
            EXPECT_NEAR (designs[i].second, expected[i], 2.0e-6) << c.cutoff << " Hz at " << c.sampleRate << ", coefficient " << i;
        }
    }
}

TEST (ChorusEngine, ToneFilterIsAButterworthLowPass)
{
    struct Case { double sampleRate; float cutoff; };
    const Case cases[] = { { 44100.0, 2000.0f }, { 44100.0, 8000.0f }, { 44100.0, 20000.0f }, { 48000.0, 14000.0f }, { 96000.0, 5000.0f } };

    for (const auto& c : cases)
    {
        ChorusEngine engine;
        engine.prepare (c.sampleRate, 512);
        // The probe designs the filter directly, bypassing the tone smoothing, and then reads back
        // the coefficients the engine would run with.
        probe (engine).designToneFilter (c.cutoff);
        const auto coefficients = probe (engine).toneCoefficients();

        for (auto f : { 100.0, 1000.0, (double) c.cutoff, 0.8 * c.cutoff, 1.5 * c.cutoff, 0.45 * c.sampleRate })
        {
            // The test frequencies can exceed Nyquist. For example, 1.5 * 20 kHz = 30 kHz is
            // skipped at 44.1 kHz. 0.45 * fs always stays below Nyquist.
            if (f >= c.sampleRate / 2.0)
                continue;
            // Bilinear Butterworth: |H|^2 = 1 / (1 + (tan(pi f / fs) / tan(pi fc / fs))^4)
            const auto ratio = std::tan (juce::MathConstants<double>::pi * f / c.sampleRate)
                               / std::tan (juce::MathConstants<double>::pi * c.cutoff / c.sampleRate);
            // At f equal to the cutoff, ratio is 1, so the expected magnitude is 1 / sqrt 2, which
            // is -3 dB.
            const auto expected = 1.0 / std::sqrt (1.0 + std::pow (ratio, 4.0));
            EXPECT_NEAR (coefficients.getMagnitudeForFrequency (f, c.sampleRate), expected, 2.0e-4)
                << c.cutoff << " Hz filter at " << f << " Hz, fs " << c.sampleRate;
        }
    }
}

TEST (ChorusEngine, CutoffStaysBelowNyquistAtLowSampleRates)
{
    for (auto sampleRate : { 8000.0, 16000.0, 22050.0, 32000.0, 40000.0 })
    {
        ChorusEngine engine;
        engine.prepare (sampleRate, 512);
        // Tone 1 asks for 20 kHz. That is above Nyquist at every rate here except 40 kHz, where it
        // sits exactly at Nyquist.
        probe (engine).designToneFilter (ToneFilter::toneToCutoff (1.0f));
        const auto coefficients = probe (engine).toneCoefficients();
        // A second-order JUCE IIR coefficient set holds b0, b1, b2, a1, a2 in that order, so c[3]
        // and c[4] are the feedback terms.
        const auto* c = coefficients.getRawCoefficients();

        // A second-order section is stable when its poles sit inside the unit circle.
        const auto a1 = c[3], a2 = c[4];
        EXPECT_LT (std::abs (a2), 1.0f) << sampleRate;
        EXPECT_LT (std::abs (a1), 1.0f + a2) << sampleRate;
        // Whatever cutoff is actually used, a low-pass must still pass DC at unity gain.
        EXPECT_NEAR (coefficients.getMagnitudeForFrequency (0.0, sampleRate), 1.0, 1.0e-3) << sampleRate;
    }
}

TEST (ChorusEngine, FirstBlockRampsMixFromZero)
{
    // Opposite inputs make the mono feed silent, so the left output is 1 - mix.
    ChorusEngine engine;
    engine.prepare (44100.0, 4096);

    Settings settings;
    auto buffer = constant (1.0f, -1.0f, 3000);
    process (engine, buffer, settings);

    EXPECT_NEAR (1.0f - buffer.getSample (0, 0), 0.5f / 2205.0f, 1.0e-7);
    EXPECT_NEAR (1.0f - buffer.getSample (0, 1102), 0.5f * 1103.0f / 2205.0f, 1.0e-5);
    EXPECT_FLOAT_EQ (1.0f - buffer.getSample (0, 2204), 0.5f);
    EXPECT_FLOAT_EQ (1.0f - buffer.getSample (0, 2999), 0.5f);
}

TEST (ChorusEngine, RepeatedTargetContinuesTheRampAndNewTargetStartsFromWhereItIs)
{
    ChorusEngine engine;
    engine.prepare (44100.0, 4096);
    Settings settings;

    auto first = constant (1.0f, -1.0f, 1000);
    process (engine, first, settings);
    auto second = constant (1.0f, -1.0f, 1205);
    // 1000 + 1205 = 2205 samples, so sample 1203 of this block is step 2204 and sample 1204 lands
    // on the target.
    process (engine, second, settings); // same mix: the ramp goes on, no restart
    EXPECT_NEAR (1.0f - second.getSample (0, 1203), 0.5f * 2204.0f / 2205.0f, 1.0e-5);
    EXPECT_FLOAT_EQ (1.0f - second.getSample (0, 1204), 0.5f);

    ChorusEngine other;
    other.prepare (44100.0, 4096);
    auto part = constant (1.0f, -1.0f, 1000);
    process (other, part, settings);
    // After 1000 steps the mix is 0.5 * 1000 / 2205, about 0.2268.
    const auto reached = 1.0f - part.getSample (0, 999);

    settings["mix"] = 0.0f;
    auto down = constant (1.0f, -1.0f, 2205);
    process (other, down, settings);
    // A new target restarts the 2205-step ramp from the value reached, not from the old start. The
    // final step must land on exactly 0.
    EXPECT_NEAR (1.0f - down.getSample (0, 0), reached - reached / 2205.0f, 1.0e-6);
    EXPECT_NEAR (1.0f - down.getSample (0, 1102), reached * (1.0f - 1103.0f / 2205.0f), 1.0e-5);
    EXPECT_EQ (1.0f - down.getSample (0, 2204), 0.0f);
}

TEST (ChorusEngine, VoiceCountChangeCrossfadesThenLaysOutTheNewCount)
{
    ChorusEngine engine;
    Settings settings;
    settle (engine, 44100.0, settings);
    ASSERT_EQ (probe (engine).currentVoiceCount(), 4);

    settings["voices"] = 6;
    // 2204 samples stop one sample short of the 2205-sample fade, so the counts have not yet
    // switched.
    auto buffer = noise (2, 2204);
    process (engine, buffer, settings);
    EXPECT_EQ (probe (engine).currentVoiceCount(), 4);
    EXPECT_EQ (probe (engine).targetVoiceCount(), 6);
    EXPECT_LT (probe (engine).voiceFade(), 1.0f);
    // The old layout plays on while the new one, laid out at once, fades in.
    EXPECT_EQ (probe (engine).currentLayout().count, 4);
    // Pan positions are i / (count - 1), so voice 1 of 4 sits at 1/3.
    EXPECT_FLOAT_EQ (probe (engine).currentLayout().panPosition[1], 1.0f / 3.0f);
    EXPECT_EQ (probe (engine).targetLayout().count, 6);

    // This one more sample completes the fade, and the target layout becomes the current one.
    auto last = noise (2, 1);
    process (engine, last, settings);
    EXPECT_EQ (probe (engine).currentVoiceCount(), 6);
    EXPECT_EQ (probe (engine).voiceFade(), 1.0f);
    ASSERT_EQ (probe (engine).currentLayout().count, 6);
    for (size_t i = 0; i < 6; ++i)
    {
        // The six voices' modulation phases are spread evenly around the cycle, 2 pi i / 6 apart,
        // and stored as cosine and sine pairs.
        const auto offset = juce::MathConstants<double>::twoPi * i / 6.0;
        EXPECT_NEAR (probe (engine).currentLayout().offsetCos[i], std::cos (offset), 1.0e-7) << i;
        EXPECT_NEAR (probe (engine).currentLayout().offsetSin[i], std::sin (offset), 1.0e-7) << i;
        EXPECT_FLOAT_EQ (probe (engine).currentLayout().panPosition[i], (float) i / 5.0f) << i;
    }
}

TEST (ChorusEngine, NewRequestMidFadeRestartsFromTheSettledCount)
{
    ChorusEngine engine;
    Settings settings;
    settle (engine, 44100.0, settings);

    settings["voices"] = 6;
    auto buffer = noise (2, 1000);
    process (engine, buffer, settings);
    const auto fadeBefore = probe (engine).voiceFade();
    // 1000 of 2205 samples is about 0.4535 of the fade.
    EXPECT_GT (fadeBefore, 0.4f);

    settings["voices"] = 2;
    auto one = noise (2, 1);
    process (engine, one, settings);
    // The fade toward 6 never completed, so 4 stays the current count. The new fade restarts from
    // 4 and is only 1 / 2205 of the way along.
    EXPECT_EQ (probe (engine).currentVoiceCount(), 4);
    EXPECT_EQ (probe (engine).targetVoiceCount(), 2);
    EXPECT_LT (probe (engine).voiceFade(), 0.001f);

    // A prepare mid-fade clears the delay lines but lets the fade go on.
    engine.prepare (48000.0, 256);
    EXPECT_EQ (probe (engine).targetVoiceCount(), 2);
    EXPECT_LT (probe (engine).voiceFade(), 0.001f);
    // 2410 samples cover 50 ms at 48 kHz (2400 samples), so the restarted fade completes.
    auto rest = noise (2, 2410);
    process (engine, rest, settings);
    EXPECT_EQ (probe (engine).currentVoiceCount(), 2);
}

TEST (ChorusEngine, BlockSizeDoesNotChangeTheSound)
{
    Settings settings;
    settings["voices"] = 7;
    settings["spread"] = 0.4f;
    settings["tone"] = 0.3f;

    const auto input = noise (2, 20000);
    juce::AudioBuffer<float> reference;

    // The 4096 run becomes the reference, and every other size must match it exactly. 20000 is not
    // a multiple of 7 or 64, so those runs end on a shorter block.
    for (int blockSize : { 4096, 1, 7, 64, 512 })
    {
        ChorusEngine engine;
        engine.prepare (48000.0, blockSize);
        auto output = input;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            // The last block is cut to the samples left. With a block size of 7 it holds a single
            // sample (20000 = 7 * 2857 + 1).
            const auto length = juce::jmin (blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, length);
            process (engine, block, settings);
        }

        if (reference.getNumSamples() == 0)
            reference = output;
        else
        {
            SCOPED_TRACE (blockSize);
            expectBuffersEqual (output, reference);
        }
    }
}

TEST (ChorusEngine, BlocksThatCannotBeProcessedLeaveEverythingAsItWas)
{
    struct Case { const char* name; int channels; int samples; bool prepare; };
    const Case cases[] = {
        { "mono block", 1, 256, true },
        { "zero-length block", 2, 0, true },
        { "block before prepare", 2, 256, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings settings;
        ChorusEngine engine, twin;
        if (c.prepare)
        {
            engine.prepare (44100.0, 512);
            twin.prepare (44100.0, 512);
        }

        auto odd = noise (c.channels, c.samples);
        const auto untouched = odd;
        Settings other;
        other["voices"] = 8;
        other["mix"] = 1.0f;
        // The settings passed with the rejected block differ from the later ones. Later matching
        // the twin shows the rejected call neither stored those targets nor advanced any ramp or
        // fade.
        process (engine, odd, other);
        expectBuffersEqual (odd, untouched);

        if (! c.prepare)
        {
            // In the unprepared case both engines are prepared only now, so they start from the
            // same state.
            engine.prepare (44100.0, 512);
            twin.prepare (44100.0, 512);
        }

        // The engine then sounds exactly like one that never saw that block.
        auto a = noise (2, 3000, 0.5f, 7);
        auto b = a;
        process (engine, a, settings);
        process (twin, b, settings);
        expectBuffersEqual (a, b);
    }
}

TEST (ChorusEngine, ExtraChannelsAreLeftAlone)
{
    ChorusEngine engine;
    engine.prepare (44100.0, 512);
    auto buffer = noise (4, 512);
    const auto before = buffer;
    // Channels 2 and 3 get noise, but only channels 0 and 1 may change.
    process (engine, buffer, Settings {});

    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), before.getSample (ch, i));
}

TEST (ChorusEngine, StaysFiniteAtEverySampleRateAndExtremeSetting)
{
    Settings extremes[4];
    // Each row sets every Settings field at once, pairing extremes of each range across the four
    // cases.
    extremes[0] = { 5.0f, 1.0f, 8, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    extremes[1] = { 0.05f, 0.0f, 1, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f };
    extremes[2] = { 5.0f, 1.0f, 2, 1.0f, 0.0f, 1.0f, 0.5f, 1.0f };
    extremes[3] = { 0.05f, 1.0f, 8, 0.0f, 1.0f, -1.0f, 1.0f, 0.3f };

    for (auto sampleRate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 40000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        for (const auto& settings : extremes)
        {
            ChorusEngine engine;
            engine.prepare (sampleRate, 1024);
            // A quarter second of full-scale noise is enough to run every voice through its
            // longest delay many times.
            auto buffer = noise (2, (int) (0.25 * sampleRate), 1.0f);
            process (engine, buffer, settings);

            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto v = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (v)) << sampleRate << " Hz, sample " << i;
                    peak = juce::jmax (peak, std::abs (v));
                }
            // Peaks stay under 4 for full-scale input, at every rate and in every extreme case.
            EXPECT_LT (peak, 4.0f) << sampleRate << " Hz, voices " << settings["voices"] << ", tone " << settings["tone"];
        }
    }
}
