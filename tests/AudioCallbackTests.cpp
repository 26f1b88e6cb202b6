// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineTestHelpers.h"
#include "ProcessorTestHelpers.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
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

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

juce::AudioBuffer<float> sine (int samples, double sampleRate, float level = 0.5f, double hz = 440.0)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -0.5f * v);
    }
    return buffer;
}

/** Rich settings: eight voices, full spread and drive, so every part of the path runs. */
void setBusySettings (VChorusAudioProcessor& processor)
{
    setPlainValue (processor, "voices", 8.0f);
    setPlainValue (processor, "spread", 1.0f);
    setPlainValue (processor, "drive", 1.0f);
    setPlainValue (processor, "mix", 0.8f);
    setPlainValue (processor, "depth", 1.0f);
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
                for (const auto& parameter : expectedParameters)
                    processor.parameters.getParameter (parameter.id)->setValueNotifyingHost (random.nextFloat());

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

// A guitarist's mono track, as hosts lay it out: one input with two outputs, or one of
// each. The one input is the whole signal: the voices hear it at full level, the dry
// signal reaches both sides, and a mono output carries the chorus folded to mono.
struct MonoLayoutCase
{
    const char* name;
    juce::AudioChannelSet out;
    int bufferChannels;
};

/** What the layout must give: the input on both sides of a stereo engine, in the same
    blocks, then both sides kept (stereo out) or their mean (mono out). */
juce::AudioBuffer<float> monoTrackThroughTheEngine (const juce::AudioBuffer<float>& input, const Settings& settings, bool monoOut)
{
    ChorusEngine engine;
    engine.prepare (44100.0, 512);
    juce::AudioBuffer<float> stereo (2, input.getNumSamples());
    stereo.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    stereo.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (stereo.getArrayOfWritePointers(), 2, start, 512);
        process (engine, block, settings);
    }
    if (! monoOut)
        return stereo;

    juce::AudioBuffer<float> folded (1, input.getNumSamples());
    for (int i = 0; i < input.getNumSamples(); ++i)
        folded.setSample (0, i, (stereo.getSample (0, i) + stereo.getSample (1, i)) * 0.5f);
    return folded;
}

TEST (AudioCallback, MonoTrackHearsItsWholeInputOnBothSides)
{
    const MonoLayoutCase cases[] {
        { "mono in, stereo out", juce::AudioChannelSet::stereo(), 2 },
        { "mono in, mono out", juce::AudioChannelSet::mono(), 1 },
    };

    for (const auto& layout : cases)
    {
        for (const auto mix : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (juce::String (layout.name) + ", mix " + juce::String (mix));
            VChorusAudioProcessor processor;
            ASSERT_TRUE (setLayout (processor, juce::AudioChannelSet::mono(), layout.out));
            setPlainValue (processor, "mix", mix);
            processor.prepareToPlay (44100.0, 512);

            // The host's buffer holds garbage in an output-only channel.
            const auto input = noise (1, 4096);
            auto buffer = noise (layout.bufferChannels, 4096, 0.5f, 7);
            buffer.copyFrom (0, 0, input, 0, 0, 4096);
            processInBlocks (processor, buffer, 512);

            Settings settings;
            settings["mix"] = mix;
            const auto expected = monoTrackThroughTheEngine (input, settings, layout.bufferChannels == 1);
            for (int ch = 0; ch < layout.bufferChannels; ++ch)
                for (int i = 0; i < 4096; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << ch << ", " << i;

            // Dry, every output is the input itself; with any chorus, no output is.
            for (int ch = 0; ch < layout.bufferChannels; ++ch)
            {
                double difference = 0.0;
                for (int i = 0; i < 4096; ++i)
                    difference += std::abs (buffer.getSample (ch, i) - input.getSample (0, i));
                if (juce::exactlyEqual (mix, 0.0f))
                    EXPECT_EQ (difference, 0.0) << "channel " << ch;
                else
                    EXPECT_GT (difference / 4096, 0.01) << "channel " << ch << " is the input unchanged: no chorus";
            }
        }
    }
}

// A host may pass more samples in one block than it prepared for; a one-channel block
// runs through the chorus in pieces and sounds the same as in prepared-size blocks.
TEST (AudioCallback, MonoBlockLongerThanPreparedSoundsTheSame)
{
    VChorusAudioProcessor inPieces, inOne;
    for (auto* processor : { &inPieces, &inOne })
    {
        ASSERT_TRUE (setLayout (*processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()));
        processor->prepareToPlay (44100.0, 512);
    }
    auto a = noise (1, 4096);
    auto b = a;
    processInBlocks (inPieces, a, 512);
    juce::MidiBuffer midi;
    inOne.processBlock (b, midi);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

// A host may stop calling the plug-in once the input has been silent for the tail it
// reports, and it delays nothing to make up for latency, for there is none.
TEST (AudioCallback, SoundEndsWithinTheReportedTailThenDecaysToExactZeros)
{
    VChorusAudioProcessor processor;
    // Full spread and depth reach the longest delay; the lowest cutoff rings longest.
    setPlainValue (processor, "voices", 8.0f);
    setPlainValue (processor, "spread", 1.0f);
    setPlainValue (processor, "depth", 1.0f);
    setPlainValue (processor, "mix", 1.0f);
    setPlainValue (processor, "tone", -1.0f);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    auto loud = noise (2, 48000, 1.0f);
    processInBlocks (processor, loud, 256);

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    processInBlocks (processor, silence, 256);

    // The delay line's interpolation and the tone filter smear the last echo a few
    // samples past the reported tail (below -28 dB), so the check allows 1 ms beyond it.
    const auto tailEnd = (int) std::ceil ((processor.getTailLengthSeconds() + 0.001) * 48000.0);
    ASSERT_LT (tailEnd, 24000); // a tail past the half second below would claim sound that is not there
    EXPECT_LT (silence.getMagnitude (tailEnd, silence.getNumSamples() - tailEnd), juce::Decibels::decibelsToGain (-80.0f));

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

//==============================================================================
// Audio no host should send, which the plug-in must still come through

TEST (BadAudio, NonFiniteInputStopsPoisoningOnceItEnds)
{
    // The reference hears silence where the other heard NaN or infinity. Once the bad
    // samples have left the longest delay (30 ms) and the filter has settled, the two
    // must sound the same: nothing else of the bad block may stay behind.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int badStart = 9000, badLength = 700;
    constexpr int recovered = badStart + badLength + 2400 + blockSize + 480; // 50 ms, one block, 10 ms for the filter

    struct Case
    {
        const char* name;
        float value;
        bool bothChannels;
    };
    const Case cases[] {
        { "NaN", notANumber, true },
        { "+infinity", infinity, true },
        { "-infinity", -infinity, true },
        { "NaN in the left channel only", notANumber, false },
        { "a single infinity", infinity, true },
    };

    // With drive, the shaper turns NaN and infinity into +-1 before they reach the tone
    // filter; without it they reach the filter, and only the engine's recovery clears it.
    for (const auto& c : cases)
        for (const auto drive : { 0.0f, 0.3f, 1.0f })
        {
            SCOPED_TRACE (juce::String (c.name) + ", drive " + juce::String (drive));
            VChorusAudioProcessor bad, reference;
            for (auto* p : { &bad, &reference })
            {
                setBusySettings (*p);
                setPlainValue (*p, "drive", drive);
                p->prepareToPlay (sampleRate, blockSize);
            }

            auto input = sine (24000, sampleRate);
            auto silenced = input;
            const auto length = juce::String (c.name) == "a single infinity" ? 1 : badLength;
            for (int i = badStart; i < badStart + length; ++i)
            {
                for (int ch = 0; ch < (c.bothChannels ? 2 : 1); ++ch)
                {
                    input.setSample (ch, i, c.value);
                    silenced.setSample (ch, i, 0.0f);
                }
            }

            processInBlocks (bad, input, blockSize);
            processInBlocks (reference, silenced, blockSize);

            EXPECT_TRUE (allFinite (input, recovered));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = recovered; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR (input.getSample (ch, i), silenced.getSample (ch, i), 1.0e-4f) << "channel " << ch << ", sample " << i;

            // Before the bad samples nothing differed at all.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < badStart; ++i)
                    ASSERT_EQ (input.getSample (ch, i), silenced.getSample (ch, i));
        }
}

TEST (BadAudio, HugeValuesAndDcStayFinite)
{
    struct Case
    {
        const char* name;
        float level;
        bool dc;
        float drive;
    };
    const Case cases[] {
        { "1e30 sine, no drive", 1.0e30f, false, 0.0f },
        { "1e30 sine, full drive", 1.0e30f, false, 1.0f },
        { "1e30 DC", 1.0e30f, true, 0.0f },
        { "-1e30 DC, full drive", -1.0e30f, true, 1.0f },
        { "full-scale DC", 1.0f, true, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VChorusAudioProcessor processor;
        setBusySettings (processor);
        setPlainValue (processor, "drive", c.drive);
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 44100);
        if (c.dc)
        {
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.level, buffer.getNumSamples());
        }
        else
        {
            buffer = sine (44100, 44100.0, c.level);
        }

        processInBlocks (processor, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));

        // Nothing grows beyond what eight voices and the filter's overshoot can make of it.
        EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 4.0f * std::abs (c.level));

        // And ordinary audio afterwards sounds ordinary.
        auto after = sine (22050, 44100.0);
        processInBlocks (processor, after, 512);
        EXPECT_TRUE (allFinite (after));
        EXPECT_LE (after.getMagnitude (11025, 11025), 2.0f);
    }
}

TEST (BadAudio, NonFiniteParameterValuesFromTheHostAreIgnored)
{
    int reachedTheEngine = 0;

    for (const auto& parameter : expectedParameters)
    {
        SCOPED_TRACE (parameter.id);
        VChorusAudioProcessor processor, reference;
        auto input = sine (44100, 44100.0);
        auto referenceInput = input;
        juce::MidiBuffer midi;

        for (auto* p : { &processor, &reference })
        {
            p->prepareToPlay (44100.0, 512);
            juce::AudioBuffer<float> first (2, 512);
            first.clear();
            p->processBlock (first, midi);
        }

        // A host's automation hands the parameter NaN as its normalised value.
        processor.parameters.getParameter (parameter.id)->setValueNotifyingHost (notANumber);
        processInBlocks (processor, input, 512);
        processInBlocks (reference, referenceInput, 512);

        if (! std::isnan (plainValue (processor, parameter.id)))
            continue; // this parameter type turns NaN into a number itself
        ++reachedTheEngine;

        // The engine keeps the value it had, so it sounds like the untouched processor.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (input.getSample (ch, i), referenceInput.getSample (ch, i)) << ch << ", " << i;
    }

    // The float parameters pass NaN on; otherwise this test would show nothing.
    EXPECT_GT (reachedTheEngine, 0);
}

//==============================================================================
// Host calls at any stage of the plug-in's life, in any shape and at any rate

TEST (HostCalls, OddBuffersAtEveryStageOfTheLifecycle)
{
    enum class Stage { beforePrepare, prepared, released };
    struct Layout
    {
        const char* name;
        juce::AudioChannelSet in, out;
    };
    const Layout layouts[] {
        { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { "mono in, stereo out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
        { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
    };

    for (const auto& layout : layouts)
    {
        for (auto stage : { Stage::beforePrepare, Stage::prepared, Stage::released })
        {
            for (int channels : { 0, 1, 2, 3, 8 })
            {
                for (int samples : { 0, 1, 512, 8192 })
                {
                    SCOPED_TRACE (juce::String (layout.name) + ", stage " + juce::String ((int) stage) + ", "
                                  + juce::String (channels) + " channels, " + juce::String (samples) + " samples");

                    VChorusAudioProcessor processor;
                    ASSERT_TRUE (setLayout (processor, layout.in, layout.out));

                    if (stage != Stage::beforePrepare)
                        processor.prepareToPlay (44100.0, 512);
                    if (stage == Stage::released)
                        processor.releaseResources();

                    auto buffer = noise (channels, samples);
                    const auto input = buffer;
                    juce::MidiBuffer midi;
                    processor.processBlock (buffer, midi);
                    processor.processBlock (buffer, midi);

                    EXPECT_TRUE (allFinite (buffer));

                    // Channels past the two the chorus works on are left as they came,
                    // except those the layout says carry output but no input (cleared).
                    for (int ch = juce::jmax (2, processor.getTotalNumOutputChannels()); ch < channels; ++ch)
                        for (int i = 0; i < samples; ++i)
                            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

                    // An engine never prepared: the input channels pass untouched.
                    const bool passesThrough = stage == Stage::beforePrepare;
                    if (passesThrough && channels <= processor.getTotalNumInputChannels())
                    {
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < samples; ++i)
                                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
                    }
                }
            }
        }
    }
}

TEST (HostCalls, ExtremeSampleRatesStillChorus)
{
    for (double sampleRate : { 8000.0, 11025.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (sampleRate);
        VChorusAudioProcessor processor;
        setBusySettings (processor);
        setPlainValue (processor, "mix", 1.0f);
        setPlainValue (processor, "tone", 1.0f);
        processor.prepareToPlay (sampleRate, 512);

        const auto samples = (int) sampleRate; // one second
        auto buffer = sine (samples, sampleRate, 0.5f, 220.0);
        const auto input = buffer;
        processInBlocks (processor, buffer, 512);

        ASSERT_TRUE (allFinite (buffer));

        // All wet: the output is the delayed, swept signal, of a similar level, not the input.
        const auto second = samples / 2;
        const auto outRms = buffer.getRMSLevel (0, second, samples - second);
        const auto inRms = input.getRMSLevel (0, second, samples - second);
        EXPECT_GT (outRms, 0.2f * inRms);
        EXPECT_LT (outRms, 2.0f * inRms);

        float difference = 0.0f;
        for (int i = second; i < samples; ++i)
            difference = juce::jmax (difference, std::abs (buffer.getSample (0, i) - input.getSample (0, i)));
        EXPECT_GT (difference, 0.05f);
    }
}

TEST (HostCalls, InvalidSampleRateLeavesAudioUntouched)
{
    for (double sampleRate : { 0.0, -44100.0, (double) notANumber, (double) infinity })
    {
        SCOPED_TRACE (sampleRate);
        VChorusAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);
        auto buffer = noise (2, 2048);
        const auto input = buffer;
        processInBlocks (processor, buffer, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

        // A valid prepare afterwards brings the chorus back.
        processor.prepareToPlay (44100.0, 512);
        processInBlocks (processor, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
        EXPECT_FALSE (juce::exactlyEqual (buffer.getSample (0, 2047), input.getSample (0, 2047)));
    }
}

// Under RealtimeSanitizer (scripts/test-sanitizers.sh) this is the check that the
// audio callback never allocates, locks or blocks; in other builds it shows that
// every rate, block size and parameter sweep keeps the output finite.
TEST (HostCalls, CallbackAcrossRatesBlockSizesAndMovingParameters)
{
    for (double sampleRate : { 8000.0, 44100.0, 96000.0, 384000.0 })
    {
        for (int blockSize : { 1, 33, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, block " + juce::String (blockSize));
            VChorusAudioProcessor processor;
            processor.prepareToPlay (sampleRate, blockSize);
            juce::Random random ((juce::int64) sampleRate + blockSize);
            juce::MidiBuffer midi;
            const auto blocks = juce::jmax (40, (int) (0.5 * sampleRate) / blockSize);

            for (int b = 0; b < blocks; ++b)
            {
                // Every block moves every parameter; voices jump between 1 and 8 mid-fade.
                for (const auto& parameter : expectedParameters)
                    processor.parameters.getParameter (parameter.id)->setValueNotifyingHost (random.nextFloat());

                auto buffer = noise (2, blockSize, 0.5f, b);
                processor.processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer)) << "block " << b;
            }
        }
    }
}

#if VCHORUS_SANITIZER_REALTIME
namespace
{
struct AllocatingProcessor : VChorusAudioProcessor
{
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) VCHORUS_NONBLOCKING override
    {
        VChorusAudioProcessor::processBlock (buffer, midi);
        auto* volatile scratch = new std::vector<float> ((size_t) buffer.getNumSamples());
        delete scratch;
    }
};
} // namespace

TEST (HostCalls, RealtimeSanitizerCatchesAnAllocationInTheCallback)
{
    // The check above is worth something only if a real allocation in the callback
    // stops the program with the sanitizer's report.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            AllocatingProcessor processor;
            processor.prepareToPlay (44100.0, 64);
            auto buffer = noise (2, 64);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        },
        "RealtimeSanitizer: unsafe-library-call");
}
#endif
