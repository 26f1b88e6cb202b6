// SPDX-License-Identifier: AGPL-3.0-or-later
// The voice kernels' own arithmetic on every compiled path this processor can run,
// against the same function in double precision: a path whose shortcut is coarser on
// one processor family than another shows here before it shows in the output.

#include "dsp/VoiceKernels.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
class VoiceKernelPath : public ::testing::TestWithParam<size_t> // the path's place in available()
{
protected:
    const voice_kernels::Kernels& path() const { return voice_kernels::available()[GetParam()]; }
};

std::string pathName (const ::testing::TestParamInfo<size_t>& info)
{
    return voice_kernels::available()[info.param].name;
}
} // namespace

// The shaper is tanh (k x) / tanh (k), with one k for each sign. Every lane of every
// frame is shaped; inputs sweep well past the clipping knee and through zero.
TEST_P (VoiceKernelPath, ShaperIsTanhWithinTwoPartsInAMillion)
{
    struct Drive
    {
        double positiveK, negativeK;
    };
    for (const auto drive : { Drive { 1.005, 1.0045 }, Drive { 1.25, 1.225 }, Drive { 1.5, 1.45 } })
    {
        const voice_kernels::ShapeConstants constants { { (float) drive.positiveK, (float) drive.negativeK },
                                                        { (float) (1.0 / std::tanh (drive.positiveK)),
                                                          (float) (1.0 / std::tanh (drive.negativeK)) } };
        constexpr int frames = 1001;
        std::vector<float> samples (frames * voice_kernels::lanes);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = -6.0f + 12.0f * (float) i / (float) (samples.size() - 1);
        const auto input = samples;

        path().shape (samples.data(), frames, voice_kernels::lanes, constants);

        double worst = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto k = input[i] < 0.0f ? drive.negativeK : drive.positiveK;
            const auto expected = std::tanh (k * input[i]) / std::tanh (k);
            worst = std::max (worst, std::abs (samples[i] - expected));
        }
        EXPECT_LE (worst, 2.0e-6) << "k " << drive.positiveK << " / " << drive.negativeK;
        std::cout << path().name << ", k " << drive.positiveK << ": largest difference from tanh " << worst << "\n";
    }
}

// Every voice reads the shared line as JUCE's Lagrange delay line reads its own at the
// same delay: the kernels gather the four taps themselves (row loads and a transpose on
// x86, gathers elsewhere) and split the delay themselves. Each sample moves every voice's
// delay across the whole line, through the wrap into the mirrored slots, and down to zero,
// where the fraction cannot move up. The delays are short binary fractions, exact in single
// precision on both sides; what is left is the rounding of fused against separate
// multiply-adds.
TEST_P (VoiceKernelPath, TapReadsMatchJucesLagrangeDelayLine)
{
    using JuceLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    constexpr int numSamples = 3000;

    for (const int maximumDelay : { 3, 441, 2400 })
        for (const int voices : { 1, 3, 4, 5, 8 })
        {
            SCOPED_TRACE (testing::Message() << "maximum delay " << maximumDelay << ", " << voices << " voices");

            // Every voice swings around the line's middle, each by its own amount, every
            // other one the opposite way; the last reaches both ends.
            const auto middle = std::floor (maximumDelay * 4.0) / 8.0;
            voice_kernels::DelayShape shape;
            shape.samplesPerMs = 1.0;
            shape.baseMs = middle;
            VoiceLayout layout;
            layout.arrange (voices);
            for (size_t v = 0; v < (size_t) voice_kernels::lanes; ++v)
            {
                layout.spreadMs[v] = 0.0;
                layout.offsetCos[v] = v % 2 == 0 ? 1.0f : -1.0f;
                layout.offsetSin[v] = 0.0f;
                shape.sweepSamples[v] = (float) (std::floor (middle * 8.0 * (double) (v + 1) / voice_kernels::lanes) / 8.0);
            }
            VoiceTaps taps;

            juce::Random random (maximumDelay * 10 + voices);
            std::vector<float> mono (numSamples), lfoCos (numSamples, 0.0f), lfoSin (numSamples), depth (numSamples), spread (numSamples, 0.0f);
            for (int s = 0; s < numSamples; ++s)
            {
                mono[(size_t) s] = 2.0f * random.nextFloat() - 1.0f;
                lfoSin[(size_t) s] = (float) (random.nextInt (129) - 64) / 64.0f;
                depth[(size_t) s] = (float) (1 + random.nextInt (4)) / 4.0f;
            }

            LagrangeDelayLine line { (double) maximumDelay };
            line.prepare (1000.0, numSamples); // a sample per millisecond
            std::vector<float> frames ((size_t) numSamples * voice_kernels::lanes);
            const VoiceLayout* const layouts[] { &layout };
            VoiceTaps* const voiceTaps[] { &taps };
            float* const frameData[] { frames.data() };
            path().render ({ mono.data(), lfoCos.data(), lfoSin.data(), depth.data(), spread.data() }, shape, line, layouts, voiceTaps, frameData, 1, numSamples);

            for (int v = 0; v < voice_kernels::lanes; ++v)
            {
                JuceLine reference { maximumDelay };
                reference.prepare ({ 48000.0, 512, 1 });
                for (int s = 0; s < numSamples; ++s)
                {
                    const auto read = frames[(size_t) (s * voice_kernels::lanes + v)];
                    if (v >= voices)
                    {
                        ASSERT_EQ (read, 0.0f) << "silent voice " << v << ", sample " << s;
                        continue;
                    }
                    const auto sweep = layout.offsetCos[(size_t) v] * lfoSin[(size_t) s] * depth[(size_t) s];
                    const auto delay = (float) middle + sweep * shape.sweepSamples[(size_t) v];
                    reference.setDelay (delay);
                    ASSERT_NEAR (read, reference.popSample (0), 2.0e-6f) << "voice " << v << ", sample " << s << ", delay " << delay;
                    reference.pushSample (0, mono[(size_t) s]);
                }
            }

            // A cleared line reads silence at every delay, even where the mirrored slots
            // held the last samples.
            line.reset();
            std::fill (mono.begin(), mono.end(), 0.0f);
            path().render ({ mono.data(), lfoCos.data(), lfoSin.data(), depth.data(), spread.data() }, shape, line, layouts, voiceTaps, frameData, 1, numSamples);
            for (size_t i = 0; i < frames.size(); ++i)
                ASSERT_EQ (frames[i], 0.0f) << "after reset, frame " << i / voice_kernels::lanes;
        }
}

INSTANTIATE_TEST_SUITE_P (Paths, VoiceKernelPath, ::testing::Range ((size_t) 0, voice_kernels::available().size()), pathName);
