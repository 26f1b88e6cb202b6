// SPDX-License-Identifier: AGPL-3.0-or-later
// The voice kernels' own arithmetic on every compiled path this processor can run,
// against the same function in double precision: a path whose shortcut is coarser on
// one processor family than another shows here before it shows in the output.

#include "dsp/LagrangeDelayLine.h"
#include "dsp/VoiceKernels.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <array>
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

// The shaper is tanh (k x) / tanh (k), with one k for each sign. Every sample is shaped,
// and none past the run; inputs sweep well past the clipping knee and through zero.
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
        constexpr int count = 8008;
        std::vector<float> samples (count);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = -6.0f + 12.0f * (float) i / (float) (samples.size() - 1);
        const auto input = samples;

        // In runs of every length up to two vectors, as runs of one drive come.
        for (int start = 0, length = 1; start < count; start += length, length = length % 17 + 1)
            path().shape (samples.data() + start, std::min (length, count - start), constants);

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
// same delay, whether alone (read) or with the rest of its layout (layout): the kernels
// gather the four taps themselves (row loads and a transpose on x86, gathers elsewhere)
// and split the delay themselves. The line takes a stretch of input before the voices
// read it. Each sample moves every voice's delay across the whole line, through the wrap
// into the mirrored slots, and down to zero, where the fraction cannot move up and the
// first tap is the slot the sample itself is about to take. The delays are short binary
// fractions, exact in single precision on both sides; what is left is the rounding of
// fused against separate multiply-adds.
TEST_P (VoiceKernelPath, TapReadsMatchJucesLagrangeDelayLine)
{
    using JuceLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    constexpr int numSamples = 3000, stretch = 128, padding = voice_kernels::maxVectorLanes;

    for (const int maximumDelay : { 3, 441, 2400 })
        for (const int voices : { 1, 3, 8 })
            for (const bool together : { false, true })
                for (const bool smooth : { false, true })
            {
                // Jumping about tests every read position; sweeping smoothly, as an LFO
                // does, lets a path that reads neighbouring samples' taps together do so.
                SCOPED_TRACE (testing::Message() << "maximum delay " << maximumDelay << ", " << voices << " voices, "
                                                 << (together ? "as a layout" : "one by one") << (smooth ? ", sweeping" : ", jumping"));

                // Every voice swings around the line's middle, each by its own amount,
                // every other one the opposite way; the last reaches both ends.
                const auto middle = std::floor (maximumDelay * 4.0) / 8.0;
                std::vector<float> offsetCos (voice_kernels::lanes), offsetSin (voice_kernels::lanes, 0.0f), sweepSamples (voice_kernels::lanes);
                std::vector<float> leftGain (voice_kernels::lanes, 0.0f), rightGain (voice_kernels::lanes, 0.0f);
                for (size_t v = 0; v < (size_t) voice_kernels::lanes; ++v)
                {
                    offsetCos[v] = v % 2 == 0 ? 1.0f : -1.0f;
                    sweepSamples[v] = (float) (std::floor (middle * 8.0 * (double) (v + 1) / voice_kernels::lanes) / 8.0);
                }

                juce::Random random (maximumDelay * 10 + voices);
                std::vector<float> mono (numSamples + padding), lfoCos (numSamples + padding, 0.0f), lfoSin (numSamples + padding),
                    depth (numSamples + padding), weight (numSamples + padding, 1.0f);
                for (int s = 0; s < numSamples; ++s)
                {
                    mono[(size_t) s] = 2.0f * random.nextFloat() - 1.0f;
                    lfoSin[(size_t) s] = smooth ? (float) std::round (1024.0 * std::sin (s * 0.001)) / 1024.0f
                                                : (float) (random.nextInt (129) - 64) / 64.0f;
                    depth[(size_t) s] = smooth ? 1.0f : (float) (1 + random.nextInt (4)) / 4.0f;
                }

                LagrangeDelayLine line { (double) maximumDelay, stretch };
                line.prepare (1000.0, stretch); // a sample per millisecond
                std::vector<std::vector<float>> reads ((size_t) voices, std::vector<float> (numSamples + padding));
                std::vector<int32_t> lastWhole ((size_t) voices, 0);
                std::vector<float> lastFraction ((size_t) voices, 0.0f);
                const auto wholeMiddle = (int32_t) std::floor (middle);
                const auto restMiddle = (float) (middle - std::floor (middle));
                const std::vector<int32_t> centreWhole ((size_t) voices, wholeMiddle);
                const std::vector<float> centreRest ((size_t) voices, restMiddle);
                std::array<bool, voice_kernels::lanes> careful;
                careful.fill (true); // the delays reach zero

                auto render = [&]
                {
                    for (int start = 0; start < numSamples; start += stretch)
                    {
                        const auto length = std::min (stretch, numSamples - start);
                        const voice_kernels::LineView view { line.data(), line.getSize(), line.getWritePosition(), line.getOldestBack() };
                        line.write (mono.data() + start, length);
                        for (int v = 0; v < voices; ++v)
                        {
                            if (together)
                            {
                                // One voice heard at a time, hard left, through the layout pass.
                                std::fill (leftGain.begin(), leftGain.end(), 0.0f);
                                leftGain[(size_t) v] = 1.0f;
                                std::vector<float> right ((size_t) (length + padding), 0.0f);
                                std::fill_n (reads[(size_t) v].begin() + start, length + padding, 0.0f);
                                // Every voice reads, so each one's position moves on as in a real layout.
                                auto whole = lastWhole;
                                auto fraction = lastFraction;
                                const voice_kernels::LayoutStretch layout { lfoCos.data() + start, lfoSin.data() + start, depth.data() + start,
                                                                            weight.data() + start, voices, offsetCos.data(), offsetSin.data(),
                                                                            sweepSamples.data(), centreWhole.data(), centreRest.data(),
                                                                            leftGain.data(), rightGain.data(), careful.data(), nullptr };
                                path().layout (layout, view, whole.data(), fraction.data(), reads[(size_t) v].data() + start, right.data(), length);
                                if (v == voices - 1)
                                {
                                    lastWhole = whole;
                                    lastFraction = fraction;
                                }
                            }
                            else
                            {
                                const voice_kernels::VoiceSweep sweep { lfoCos.data() + start, lfoSin.data() + start, depth.data() + start,
                                                                        offsetCos[(size_t) v], offsetSin[(size_t) v], sweepSamples[(size_t) v],
                                                                        nullptr, nullptr, wholeMiddle, restMiddle };
                                path().read (sweep, view, lastWhole[(size_t) v], lastFraction[(size_t) v], reads[(size_t) v].data() + start, length);
                            }
                        }
                    }
                };
                render();

                for (int v = 0; v < voices; ++v)
                {
                    JuceLine reference { maximumDelay };
                    reference.prepare ({ 48000.0, 512, 1 });
                    for (int s = 0; s < numSamples; ++s)
                    {
                        const auto sweep = offsetCos[(size_t) v] * lfoSin[(size_t) s] * depth[(size_t) s];
                        const auto delay = (float) middle + sweep * sweepSamples[(size_t) v];
                        reference.setDelay (delay);
                        ASSERT_NEAR (reads[(size_t) v][(size_t) s], reference.popSample (0), 2.0e-6f)
                            << "voice " << v << ", sample " << s << ", delay " << delay;
                        reference.pushSample (0, mono[(size_t) s]);
                    }
                }

                // A cleared line reads silence at every delay, even where the mirrored slots
                // held the last samples.
                line.reset();
                std::fill (mono.begin(), mono.end(), 0.0f);
                render();
                for (int v = 0; v < voices; ++v)
                    for (int s = 0; s < numSamples; ++s)
                        ASSERT_EQ (reads[(size_t) v][(size_t) s], 0.0f) << "after reset, voice " << v << ", sample " << s;
            }
}

INSTANTIATE_TEST_SUITE_P (Paths, VoiceKernelPath, ::testing::Range ((size_t) 0, voice_kernels::available().size()), pathName);
