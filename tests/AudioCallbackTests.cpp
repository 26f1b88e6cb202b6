// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineTestHelpers.h"
#include "ProcessorTestHelpers.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

using namespace testing_helpers;

//==============================================================================
// Counts every heap allocation and release made on the thread that armed it, so the
// audio callback can be shown to make none. JUCE's own timer and message threads
// go on allocating meanwhile; they are not the audio thread.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationsSeen { 0 };

void noteAllocation()
{
    if (countingAllocations)
        allocationsSeen.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

namespace
{
void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void release (void* p) noexcept
{
    if (p != nullptr)
        noteAllocation();
    std::free (p);
}

void* allocateOrThrow (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

namespace
{
bool setLayout (VChorusAudioProcessor& processor, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return processor.setBusesLayout (layout);
}
} // namespace

TEST (AudioCallback, AllocationCounterSeesAllocations)
{
    allocationsSeen = 0;
    countingAllocations = true;
    auto* volatile scratch = new std::vector<float> (64);
    delete scratch;
    countingAllocations = false;
    EXPECT_GE (allocationsSeen.load(), 2);
}

TEST (AudioCallback, NeverAllocatesWhileEveryParameterMoves)
{
    for (auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize : { 1, 64, 512, 4096 })
        {
            VChorusAudioProcessor processor;
            processor.prepareToPlay (sampleRate, blockSize);
            auto buffer = noise (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (blockSize);
            const int blocks = blockSize == 4096 ? 600 : 2000;

            allocationsSeen = 0;
            for (int b = 0; b < blocks; ++b)
            {
                // Every block moves every parameter, including voice-count changes
                // mid-fade and tone sweeps that redesign the filter.
                for (const auto& definition : vchorus::parameterTable)
                    processor.parameters.getParameter (definition.id)->setValueNotifyingHost (random.nextFloat());

                countingAllocations = true;
                processor.processBlock (buffer, midi);
                countingAllocations = false;
            }

            EXPECT_EQ (allocationsSeen.load(), 0) << sampleRate << " Hz, block " << blockSize;
        }
    }
}

TEST (AudioCallback, BlockBeforePrepareToPlayPassesAudioThrough)
{
    VChorusAudioProcessor processor;
    auto buffer = noise (2, 512);
    const auto input = buffer;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
}

TEST (AudioCallback, MonoLayoutPassesUnchangedAndFreezesTheEngine)
{
    VChorusAudioProcessor mono, stereo;
    ASSERT_TRUE (setLayout (mono, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()));
    mono.prepareToPlay (44100.0, 512);
    stereo.prepareToPlay (44100.0, 512);

    auto monoBuffer = noise (1, 4096);
    const auto input = monoBuffer;
    processInBlocks (mono, monoBuffer, 512);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (monoBuffer.getSample (0, i), input.getSample (0, i));

    // Back in stereo, it sounds exactly like a processor that never ran.
    ASSERT_TRUE (setLayout (mono, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    auto a = noise (2, 4096, 0.5f, 3);
    auto b = a;
    processInBlocks (mono, a, 512);
    processInBlocks (stereo, b, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

TEST (AudioCallback, MonoInputOnStereoOutputFeedsHalfTheLeftInput)
{
    VChorusAudioProcessor processor;
    ASSERT_TRUE (setLayout (processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()));
    processor.prepareToPlay (44100.0, 512);

    // The host's buffer holds garbage in the output-only channel; it must be cleared first.
    auto buffer = noise (2, 4096);
    auto expected = buffer;
    expected.clear (1, 0, 4096);

    ChorusEngine engine;
    engine.prepare (44100.0, 512);
    processInBlocks (processor, buffer, 512);
    for (int start = 0; start < 4096; start += 512)
    {
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, 512);
        process (engine, block, Settings {});
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << ch << ", " << i;
}

TEST (AudioCallback, SilenceAfterLoudSignalDecaysToExactZerosWithoutDenormals)
{
    VChorusAudioProcessor processor;
    setPlainValue (processor, "voices", 8.0f);
    setPlainValue (processor, "mix", 1.0f);
    setPlainValue (processor, "tone", -1.0f);
    processor.prepareToPlay (48000.0, 256);

    auto loud = noise (2, 48000, 1.0f);
    processInBlocks (processor, loud, 256);

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    processInBlocks (processor, silence, 256);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < silence.getNumSamples(); ++i)
            ASSERT_NE (std::fpclassify (silence.getSample (ch, i)), FP_SUBNORMAL) << ch << ", " << i;

        for (int i = 24000; i < silence.getNumSamples(); ++i)
            ASSERT_EQ (silence.getSample (ch, i), 0.0f) << ch << ", " << i;
    }
}

#if JUCE_INTEL
TEST (AudioCallback, RestoresTheCallersFloatingPointMode)
{
    constexpr unsigned int flushToZeroAndDenormalsAreZero = 0x8040;

    VChorusAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    auto buffer = noise (2, 64);
    juce::MidiBuffer midi;

    const auto before = _mm_getcsr();
    ASSERT_EQ (before & flushToZeroAndDenormalsAreZero, 0u);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (_mm_getcsr(), before);
}
#endif
