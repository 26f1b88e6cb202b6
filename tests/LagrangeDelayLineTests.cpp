// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/LagrangeDelayLine.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

// The chorus's delay line stands in for JUCE's Lagrange delay line, so it must give
// the same samples for the same calls: reads before writes, delays swept, jumped,
// clamped at both ends, left unchanged for a while, fractions below one.
TEST (LagrangeDelayLine, MatchesJucesDelayLineSampleForSample)
{
    for (int maximumDelay : { 0, 3, 441, 2400 })
    {
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> reference { maximumDelay };
        reference.prepare ({ 48000.0, 512, 1 });
        LagrangeDelayLine line { maximumDelay };
        ASSERT_EQ (line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

        juce::Random random (maximumDelay);
        for (int i = 0; i < 20000; ++i)
        {
            if (i % 7 != 3) // sometimes keep the previous delay, as a voice with a negative centre does
            {
                const auto delay = (i / 1000) % 4 == 0 ? random.nextFloat() * 1.5f                                // fractions near zero
                                 : (i / 1000) % 4 == 1 ? (float) maximumDelay * (1.2f * random.nextFloat() - 0.1f) // past both ends
                                                       : 0.5f * (float) maximumDelay * (1.0f + std::sin ((float) i * 0.01f));
                line.setDelay (juce::jmax (0.0f, delay));
                reference.setDelay (juce::jmax (0.0f, delay));
            }

            ASSERT_EQ (line.getDelay(), reference.getDelay()) << "maximum " << maximumDelay << ", call " << i;
            ASSERT_EQ (line.popSample(), reference.popSample (0)) << "maximum " << maximumDelay << ", call " << i;

            const auto input = random.nextFloat() * 2.0f - 1.0f;
            line.pushSample (input);
            reference.pushSample (0, input);
        }
    }
}

TEST (LagrangeDelayLine, ResetClearsTheLineButKeepsTheDelay)
{
    LagrangeDelayLine line { 100 };
    line.setDelay (10.0f);
    for (int i = 0; i < 50; ++i)
    {
        line.popSample();
        line.pushSample (1.0f);
    }

    line.reset();
    EXPECT_EQ (line.getDelay(), 10.0f);
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (line.popSample(), 0.0f) << i;
        line.pushSample (0.0f);
    }
}
