// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine against the plain reference: the same sound within 1e-4 (-80 dBFS), with
// every parameter moving, at the sample rates and block sizes hosts use, across drive
// settings, through voice-count crossfades and where a voice's delay comes out negative.
// Every case runs on every vector path compiled in that this processor can run, each
// forced in turn: a user's machine may take a narrower one than the machine that tests.

#include "EngineTestHelpers.h"
#include "ReferenceChorus.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace testing_helpers;

namespace
{
struct AccuracyCase
{
    double sampleRate;
    int blockSize;
    float drive;
    const char* shape; // "moving", "negative delay" (spread 1, four voices) or "voices" (crossfades)
};

void PrintTo (const AccuracyCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks of " << c.blockSize << ", drive " << c.drive << ", " << c.shape;
}

std::vector<AccuracyCase> accuracyCases()
{
    std::vector<AccuracyCase> cases;
    for (auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (auto blockSize : { 1, 64, 512, 4096 })
            for (auto drive : { 0.0f, 0.3f, 1.0f })
                cases.push_back ({ sampleRate, blockSize, drive, "moving" });
    for (auto sampleRate : { 44100.0, 96000.0 })
    {
        cases.push_back ({ sampleRate, 256, 0.3f, "negative delay" });
        cases.push_back ({ sampleRate, 256, 0.3f, "voices" });
    }
    return cases;
}

/** The settings at time t (0..1) of a render: everything but drive on the move. */
Settings settingsAt (const AccuracyCase& c, float t, int block)
{
    Settings s;
    s["rate"] = 0.1f + 4.9f * t;
    s["depth"] = 1.0f - 0.5f * t;
    s["spread"] = 0.3f + 0.4f * t;
    s["width"] = 0.5f + 0.5f * std::sin (7.0f * t);
    s["tone"] = -1.0f + 2.0f * t;
    s["mix"] = 0.2f + 0.8f * t;
    s["drive"] = c.drive;
    if (juce::String (c.shape) == "negative delay")
    {
        s["spread"] = 1.0f;
        s["voices"] = 4;
    }
    else if (juce::String (c.shape) == "voices")
    {
        s["voices"] = 1 + (block * 37) % 8; // a new count every block, most fades cut short
    }
    return s;
}

using AccuracyParameters = std::tuple<AccuracyCase, size_t>; // the case, then the path's place in available()

class EngineAccuracy : public ::testing::TestWithParam<AccuracyParameters>
{
};
} // namespace

TEST_P (EngineAccuracy, StaysWithinMinus80DecibelsOfTheReference)
{
    const auto [c, path] = GetParam();
    const auto length = (int) (0.25 * c.sampleRate);

    ChorusEngine engine;
    engine.useKernels (voice_kernels::available()[path]);
    engine.prepare (c.sampleRate, c.blockSize);
    ReferenceChorus reference;
    reference.prepare (c.sampleRate);

    auto fast = noise (2, length, 0.7f, 5);
    auto plain = fast;
    for (int start = 0, block = 0; start < length; start += c.blockSize, ++block)
    {
        const auto settings = settingsAt (c, (float) start / (float) length, block);
        const auto size = juce::jmin (c.blockSize, length - start);
        juce::AudioBuffer<float> fastBlock (fast.getArrayOfWritePointers(), 2, start, size);
        juce::AudioBuffer<float> plainBlock (plain.getArrayOfWritePointers(), 2, start, size);
        process (engine, fastBlock, settings);
        reference.process (plainBlock, settings);
    }

    float worst = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            worst = juce::jmax (worst, std::abs (fast.getSample (channel, i) - plain.getSample (channel, i)));
    EXPECT_LE (worst, 1.0e-4f);
    std::cout << "largest difference from the plain reference: " << worst << "\n";
}

INSTANTIATE_TEST_SUITE_P (Cases, EngineAccuracy,
                          ::testing::Combine (::testing::ValuesIn (accuracyCases()),
                                              ::testing::Range ((size_t) 0, voice_kernels::available().size())),
                          [] (const auto& testInfo)
                          {
                              const auto& c = std::get<0> (testInfo.param);
                              auto name = juce::String (voice_kernels::available()[std::get<1> (testInfo.param)].name) + "_"
                                        + juce::String (c.shape).replaceCharacter (' ', '_') + "_" + juce::String ((int) c.sampleRate)
                                        + "Hz_block" + juce::String (c.blockSize) + "_drive" + juce::String (juce::roundToInt (c.drive * 10.0f));
                              return name.toStdString();
                          });

TEST (EngineAccuracy, EveryProcessorHasAPortablePathAndThisOneAWideOne)
{
    // The last path runs on any processor. The x86-64 machines that test have AVX2, some
    // AVX-512 too, and every arm64 processor has NEON, so the wide paths are there to be
    // tested, and the engine takes the widest unless told otherwise.
    const auto& paths = voice_kernels::available();
    ASSERT_FALSE (paths.empty());
    EXPECT_STREQ (paths.back().name, "portable");
#if defined(__x86_64__)
    const auto avx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");
    EXPECT_STREQ (voice_kernels::best().name, avx512 ? "AVX512" : __builtin_cpu_supports ("avx2") ? "AVX2" : paths.front().name);
#elif defined(__aarch64__)
    ASSERT_EQ (paths.size(), 2u);
    EXPECT_STREQ (voice_kernels::best().name, "NEON");
#endif
}
