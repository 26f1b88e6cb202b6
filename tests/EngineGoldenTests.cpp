// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineTestHelpers.h"
#include "ReferenceChorus.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace testing_helpers;

// A recorded render guards the sound against unintended change (an optimisation that
// reorders arithmetic, say). The render sweeps every parameter, crosses voice counts
// and sample rates; every 16th output sample is kept. It comes from the plain reference
// in double precision; the engine must stay within 1e-4 (-80 dBFS) of it.
//
// Regenerate, after a deliberate change to the sound (in both the engine and the reference):
//   VCHORUS_WRITE_GOLDEN=1 build/tests/VChorusTests --gtest_filter='EngineGolden.*'

namespace
{
constexpr int keepEvery = 16;

/** Renders the sweep through a fresh chorus made by makeChorus (sample rate); run
    (chorus, block, settings) processes one block. */
template <typename MakeChorus, typename Run>
std::vector<float> renderSweep (MakeChorus makeChorus, Run run)
{
    std::vector<float> kept;
    for (auto sampleRate : { 44100.0, 96000.0 })
    {
        auto chorus = makeChorus (sampleRate);
        auto input = noise (2, (int) sampleRate, 0.7f, 11);

        for (int start = 0, block = 0; start < input.getNumSamples(); start += 256, ++block)
        {
            const auto t = (float) start / (float) input.getNumSamples();
            Settings s;
            s["rate"] = 0.05f + 4.95f * t;
            s["depth"] = 1.0f - t;
            s["voices"] = 1 + (block / 20) % 8;
            s["spread"] = t;
            s["width"] = 0.5f + 0.5f * std::sin (10.0f * t);
            s["tone"] = -1.0f + 2.0f * t;
            s["mix"] = 0.3f + 0.7f * t;
            s["drive"] = t;

            const auto length = juce::jmin (256, input.getNumSamples() - start);
            juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), 2, start, length);
            run (*chorus, view, s);
        }

        for (int i = 0; i < input.getNumSamples(); i += keepEvery)
            for (int ch = 0; ch < 2; ++ch)
                kept.push_back (input.getSample (ch, i));
    }
    return kept;
}

std::vector<float> engineSweep()
{
    return renderSweep ([] (double sampleRate)
                        {
                            auto engine = std::make_unique<ChorusEngine>();
                            engine->prepare (sampleRate, 256);
                            return engine;
                        },
                        [] (ChorusEngine& engine, juce::AudioBuffer<float>& block, const Settings& s) { process (engine, block, s); });
}

std::vector<float> referenceSweep()
{
    return renderSweep ([] (double sampleRate)
                        {
                            auto reference = std::make_unique<ReferenceChorus>();
                            reference->prepare (sampleRate);
                            return reference;
                        },
                        [] (ReferenceChorus& reference, juce::AudioBuffer<float>& block, const Settings& s) { reference.process (block, s); });
}

juce::File goldenFile()
{
    return juce::File (VCHORUS_TEST_DATA_DIR).getChildFile ("engine-sweep.f32");
}

/** The largest difference between a render and the recorded one. */
float differenceFromRecording (const std::vector<float>& rendered)
{
    juce::MemoryBlock recorded;
    if (! goldenFile().loadFileAsData (recorded) || recorded.getSize() != rendered.size() * sizeof (float))
        return std::numeric_limits<float>::infinity();

    const auto* expected = static_cast<const float*> (recorded.getData());
    float worst = 0.0f;
    for (size_t i = 0; i < rendered.size(); ++i)
        worst = juce::jmax (worst, std::abs (rendered[i] - expected[i]));
    return worst;
}
} // namespace

TEST (EngineGolden, ReferenceMatchesTheRecordedRender)
{
    const auto rendered = referenceSweep();

    if (juce::SystemStats::getEnvironmentVariable ("VCHORUS_WRITE_GOLDEN", {}).isNotEmpty())
    {
        ASSERT_TRUE (goldenFile().replaceWithData (rendered.data(), rendered.size() * sizeof (float)));
        GTEST_SKIP() << "wrote " << goldenFile().getFullPathName();
    }

    const auto worst = differenceFromRecording (rendered);
    std::cout << "reference: largest difference from the recorded render: " << worst << std::endl;
    EXPECT_LE (worst, 1.0e-6f);
}

TEST (EngineGolden, EngineStaysWithinMinus80DecibelsOfTheRecordedRender)
{
    const auto worst = differenceFromRecording (engineSweep());
    std::cout << "engine: largest difference from the recorded render: " << worst << std::endl;
    EXPECT_LE (worst, 1.0e-4f);
}
