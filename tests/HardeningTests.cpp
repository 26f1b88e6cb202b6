// SPDX-License-Identifier: AGPL-3.0-or-later
// What a host, a project file or a preset folder can hand the plug-in that it must
// survive: non-finite and huge audio, odd buffers and sample rates, hostile state
// blobs, and preset folders that are broken in the ways file systems break.

#include "EngineTestHelpers.h"
#include "ProcessorTestHelpers.h"
#include "editor/PresetBridge.h"
#include "PresetTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_helpers;

namespace
{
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

//==============================================================================
// Audio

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

    for (const auto& definition : vchorus::parameterTable)
    {
        SCOPED_TRACE (definition.id);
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
        processor.parameters.getParameter (definition.id)->setValueNotifyingHost (notANumber);
        processInBlocks (processor, input, 512);
        processInBlocks (reference, referenceInput, 512);

        if (! std::isnan (processor.parameters.getRawParameterValue (definition.id)->load()))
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
// Host calls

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
                    juce::AudioProcessor::BusesLayout buses;
                    buses.inputBuses.add (layout.in);
                    buses.outputBuses.add (layout.out);
                    ASSERT_TRUE (processor.setBusesLayout (buses));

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

                    // Fewer than two channels, or an engine never prepared: audio passes untouched.
                    const bool passesThrough = stage == Stage::beforePrepare || channels < 2;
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
                for (const auto& definition : vchorus::parameterTable)
                    processor.parameters.getParameter (definition.id)->setValueNotifyingHost (random.nextFloat());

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

//==============================================================================
// State from the host

class HostileState : public TempHomeTest
{
};

TEST_F (HostileState, StateRestoredWhileAudioRuns)
{
    // The host restores on its message thread while its audio thread keeps calling
    // processBlock; ThreadSanitizer runs this too (scripts/test-sanitizers.sh).
    VChorusAudioProcessor processor { presetsFolder() };
    processor.prepareToPlay (48000.0, 128);

    setPlainValue (processor, "voices", 2.0f);
    setPlainValue (processor, "mix", 0.2f);
    const auto first = stateOf (processor);
    setPlainValue (processor, "voices", 7.0f);
    setPlainValue (processor, "mix", 0.9f);
    processor.presetManager.currentPresetName = "Second";
    const auto second = stateOf (processor);

    std::atomic<bool> running { true };
    std::atomic<bool> allFiniteSoFar { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        auto buffer = noise (2, 128);
        while (running.load())
        {
            processor.processBlock (buffer, midi);
            if (! allFinite (buffer))
                allFiniteSoFar = false;
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        const auto& blob = (i % 2 == 0) ? first : second;
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
    }
    processor.setStateInformation (second.getData(), (int) second.getSize());

    // Let the audio thread see the last state for a while before it stops.
    const auto seen = blocks.load();
    while (blocks.load() < seen + 50)
        std::this_thread::yield();
    running = false;
    audio.join();

    EXPECT_TRUE (allFiniteSoFar.load());
    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (plainValue (processor, "voices"), 7.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 0.9f);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Second");
}

TEST_F (HostileState, DamagedOrHostileBlobsChangeNothing)
{
    const juce::String declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

    const auto deepXml = declaration + R"(<Parameters currentPreset="Deep">)" + juce::String::repeatedString ("<a>", 200000);

    // Entities inside entities: a few hundred bytes that expand to 10^9 elements.
    juce::String laughs = R"(<?xml version="1.0"?><!DOCTYPE Parameters [<!ENTITY l0 "<PARAM id='mix' value='0.1'/>">)";
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    laughs << R"(]><Parameters currentPreset="Laughs">&l9;</Parameters>)";

    // The text, and the blob, end on the first byte of a four-byte UTF-8 sequence.
    const juce::String cutText = declaration + R"(<Parameters currentPreset="Name)";
    auto cutUtf8 = wrapState (cutText, 1);
    static_cast<unsigned char*> (cutUtf8.getData())[cutUtf8.getSize() - 1] = 0xf0;

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    const Case cases[] {
        { "elements nested 200000 deep", wrapState (deepXml) },
        { "entities that expand a billion times", wrapState (laughs) },
        { "text cut inside a UTF-8 sequence", cutUtf8 },
        { "magic and nothing else", juce::MemoryBlock ("VC2!", 4) },
        { "an exponent too long to read", wrapState (declaration + R"(<Parameters currentPreset="Long"><PARAM id="mix" value="0.E699999988079071"/></Parameters>)") },
        { "a processing instruction before text in an element", wrapState (declaration + R"(<Parameters currentPreset="PI"><?x?>text</Parameters>)") },
        { "an attribute given twice", wrapState (declaration + R"(<Parameters currentPreset="Twice"><PARAM id="mix" id="rate" value="0.9"/></Parameters>)") },
        { "bytes that are not UTF-8 in an attribute", wrapState (declaration + juce::String::fromUTF8 ("<Parameters currentPreset=\"\xff\xff\xff\xff\xff\"/>")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VChorusAudioProcessor processor { presetsFolder() };
        setPlainValue (processor, "mix", 0.37f);
        processor.presetManager.currentPresetName = "Before";
        const auto before = allPlainValues (processor);

        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_EQ (allPlainValues (processor), before);
        EXPECT_EQ (processor.presetManager.currentPresetName, "Before");
    }

    // A null pointer with a size, as a broken host might pass.
    VChorusAudioProcessor processor { presetsFolder() };
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Default");
}

TEST_F (HostileState, NotANumberInAStateLeavesThatParameterAlone)
{
    VChorusAudioProcessor processor { presetsFolder() };
    setPlainValue (processor, "rate", 2.5f);
    setPlainValue (processor, "mix", 0.4f);

    const auto blob = wrapState (R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters currentPreset="X">)"
                                 R"(<PARAM id="rate" value="nan"/><PARAM id="mix" value="0.75"/><PARAM id="voices" value="NaN"/></Parameters>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (plainValue (processor, "rate"), 2.5f);
    EXPECT_EQ (plainValue (processor, "voices"), 4.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 0.75f);
    EXPECT_EQ (processor.presetManager.currentPresetName, "X");

    // The next save writes numbers again.
    const auto saved = stateOf (processor);
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9).containsIgnoreCase ("nan"));
}

//==============================================================================
// Preset folders

class BrokenPresetFolders : public TempHomeTest
{
protected:
    static juce::String savedText (const juce::File& file) { return file.loadFileAsString(); }

    /** Which diagnostic lines a call printed, and its result. */
    template <typename Call>
    static std::pair<bool, std::string> withDiagnostics (Call&& call)
    {
        StderrCapture capture;
        const auto result = call();
        return { result, capture.take() };
    }
};

TEST_F (BrokenPresetFolders, PresetsFolderThatIsAFile)
{
    presetsFolder().getParentDirectory().createDirectory();
    ASSERT_TRUE (presetsFolder().replaceWithText ("not a folder"));

    VChorusAudioProcessor processor { presetsFolder() }; // its factory bank cannot be written either
    auto& presets = processor.presetManager;

    EXPECT_TRUE (presets.getPresetList().isEmpty());
    EXPECT_EQ (processor.getNumPrograms(), 1);

    const auto [saved, saveLines] = withDiagnostics ([&] { return presets.savePreset ("Mine"); });
    EXPECT_FALSE (saved);
    EXPECT_NE (saveLines.find ("[PresetManager] Could not write preset: Mine ("), std::string::npos) << saveLines;
    EXPECT_EQ (presets.currentPresetName, "Default");

    const auto [loaded, loadLines] = withDiagnostics ([&] { return presets.loadPreset ("Classic"); });
    EXPECT_FALSE (loaded);
    EXPECT_EQ (loadLines, "[PresetManager] Preset not found: Classic\n");

    EXPECT_EQ (savedText (presetsFolder()), "not a folder");
}

TEST_F (BrokenPresetFolders, UnreadableUserFolder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.savePreset ("Mine"));
    ASSERT_EQ (chmod (userFolder().getFullPathName().toRawUTF8(), 0), 0);

    if (access (userFolder().getChildFile ("Mine.json").getFullPathName().toRawUTF8(), R_OK) == 0)
    {
        chmod (userFolder().getFullPathName().toRawUTF8(), 0755);
        GTEST_SKIP() << "permissions do not deny this user (root): an unreadable folder cannot be made here";
    }

    const auto list = processor.presetManager.getPresetList();
    EXPECT_FALSE (list.contains ("Mine"));
    EXPECT_FALSE (processor.presetManager.loadPreset ("Mine"));
    chmod (userFolder().getFullPathName().toRawUTF8(), 0755);
}

TEST_F (BrokenPresetFolders, WriteThatFailsHalfWayKeepsThePreviousFile)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& presets = processor.presetManager;
    ASSERT_TRUE (presets.savePreset ("Keep"));
    const auto file = userFolder().getChildFile ("Keep.json");
    const auto before = savedText (file);
    ASSERT_GT (before.length(), 200);

    setPlainValue (processor, "rate", 4.2f);
    presets.currentPresetName = "Other";

    // A file-size limit makes every write stop after 150 bytes, as a full disk stops it
    // (the limit binds root too, where a read-only folder would not). The captured
    // diagnostic line, itself written to a file, fits below it.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 150;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    StderrCapture capture;
    const auto saved = presets.savePreset ("Keep");
    const auto lines = capture.take();

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);
    std::cerr.clear(); // in case a write to the stream itself hit the limit

    EXPECT_FALSE (saved);
    EXPECT_NE (lines.find ("[PresetManager] Could not write preset: Keep ("), std::string::npos) << lines;
    EXPECT_EQ (savedText (file), before);
    EXPECT_EQ (presets.currentPresetName, "Other");

    // No half-written temporary file is left beside it.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // With room again, the same save goes through.
    EXPECT_TRUE (presets.savePreset ("Keep"));
    EXPECT_NE (savedText (file), before);
}

TEST_F (BrokenPresetFolders, ThousandsOfPresetsAreListedInOrder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    userFolder().createDirectory();
    const auto text = savedText (factoryFolder().getChildFile ("Lush.json"));
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (userFolder().getChildFile ("User " + juce::String (i).paddedLeft ('0', 5) + ".json").replaceWithText (text));

    const auto start = std::chrono::steady_clock::now();
    const auto list = processor.presetManager.getPresetList();
    const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    std::cout << "[ figure   ] listing " << list.size() << " presets took " << elapsed << " ms\n";

    // Classic, Ensemble, Lush and Shimmer sort before the user names, Vibrato and Warm after.
    ASSERT_EQ (list.size(), count + 6);
    EXPECT_EQ (list[0], "Classic");
    EXPECT_EQ (list[4], "User 00000");
    EXPECT_EQ (list[count + 3], "User 02999");
    EXPECT_EQ (list[count + 5], "Warm");
    EXPECT_EQ (processor.getProgramName (count + 5), "Warm");

    processor.setCurrentProgram (4 + 1234);
    EXPECT_EQ (processor.presetManager.currentPresetName, "User 01234");
    EXPECT_EQ (processor.getCurrentProgram(), 4 + 1234);
}

TEST_F (BrokenPresetFolders, OversizedAndDeeplyNestedFilesAreRefused)
{
    VChorusAudioProcessor processor { presetsFolder() };
    userFolder().createDirectory();

    // Valid JSON that would set the rate, padded to 30 MB.
    const auto padded = R"({"parameters": {"rate": 1.0}, "padding": ")" + juce::String::repeatedString ("x", 30 * 1024 * 1024) + "\"}";
    ASSERT_TRUE (userFolder().getChildFile ("Huge.json").replaceWithText (padded));

    // Small, but nested far deeper than any stack can parse.
    ASSERT_TRUE (userFolder().getChildFile ("Deep.json").replaceWithText (juce::String::repeatedString ("[", 500000)));
    ASSERT_TRUE (userFolder().getChildFile ("DeepObject.json").replaceWithText (juce::String::repeatedString (R"({"a":)", 200000)));

    const auto rateBefore = plainValue (processor, "rate");

    struct Case
    {
        const char* name;
        const char* line;
    };
    const Case cases[] {
        { "Huge", "[PresetManager] Preset file too large: " },
        { "Deep", "[PresetManager] Preset file nested too deeply: " },
        { "DeepObject", "[PresetManager] Preset file nested too deeply: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = userFolder().getChildFile (juce::String (c.name) + ".json").getFullPathName();

        const auto [loaded, lines] = withDiagnostics ([&] { return processor.presetManager.loadPreset (c.name); });
        EXPECT_FALSE (loaded);
        EXPECT_EQ (lines, c.line + path.toStdString() + "\n");

        // The page's "load from file" reads through the same guard.
        PresetBridge bridge (processor.presetManager, [&] (const PresetBridge::DialogRequest&, std::function<void (const juce::File&)> done)
        { done (juce::File (path)); });
        juce::var result;
        StderrCapture capture;
        bridge.invoke ("loadPresetFromFile", {}, [&] (const juce::var& r) { result = r; });
        const auto bridgeLines = capture.take();
        EXPECT_FALSE ((bool) result["success"]);
        EXPECT_NE (bridgeLines.find (c.line), std::string::npos) << bridgeLines;
    }

    EXPECT_EQ (plainValue (processor, "rate"), rateBefore);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Default");
}

TEST_F (BrokenPresetFolders, TextThatIsNotUtf8OrNumbersTooLongToRead)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& presets = processor.presetManager;
    userFolder().createDirectory();

    const auto write = [this] (const char* fileName, const char* bytes)
    { return userFolder().getChildFile (fileName).replaceWithData (bytes, std::strlen (bytes)); };

    // JUCE reads a file that is not UTF-8 as Windows-1252, but takes these broken
    // sequences for UTF-8, and its parser then steps over the bytes after them.
    ASSERT_TRUE (write ("Broken.json", "{\"parameters\": {\"rate\": 1.0}, \"note\": \"\xe6//\"}"));
    ASSERT_TRUE (write ("Digits.json", "{\"parameters\": {\"rate\": 123456789012345678901234567890}}"));
    ASSERT_TRUE (write ("Exponent.json", "{\"parameters\": {\"rate\": \"0.5e12345678901\"}}"));

    // A file whose name is not UTF-8 (written by some other tool) is no preset to offer.
    const auto user = userFolder().getFullPathName().toStdString();
    ASSERT_TRUE (userFolder().getChildFile ("Broken.json").copyFileTo (userFolder().getChildFile ("Copy.json")));
    ASSERT_EQ (std::rename ((user + "/Copy.json").c_str(), (user + "/Caf\xe9.json").c_str()), 0);

    const auto rateBefore = plainValue (processor, "rate");
    const auto path = [this] (const char* name) { return userFolder().getChildFile (name).getFullPathName().toStdString(); };

    struct Case
    {
        juce::String name;
        std::string line;
    };
    const Case cases[] {
        { "Broken", "[PresetManager] Preset file is not UTF-8 text: " + path ("Broken.json") + "\n" },
        { "Digits", "[PresetManager] Preset file holds a number too long to read: " + path ("Digits.json") + "\n" },
        { "Exponent", "[PresetManager] Preset file holds a number too long to read: " + path ("Exponent.json") + "\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [loaded, lines] = withDiagnostics ([&] { return presets.loadPreset (c.name); });
        EXPECT_FALSE (loaded);
        EXPECT_EQ (lines, c.line);
    }

    EXPECT_EQ (plainValue (processor, "rate"), rateBefore);
    EXPECT_EQ (presets.getPresetList().size(), 6 + 3);

    const auto badName = juce::String::fromUTF8 ("Caf\xe9");
    EXPECT_FALSE (presets.loadPreset (badName));
    EXPECT_FALSE (presets.savePreset (badName));
}

TEST_F (BrokenPresetFolders, SymlinkLoopsPipesAndDevices)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& presets = processor.presetManager;
    userFolder().createDirectory();
    const auto user = userFolder().getFullPathName();

    ASSERT_EQ (symlink ((user + "/B.json").toRawUTF8(), (user + "/A.json").toRawUTF8()), 0);
    ASSERT_EQ (symlink ((user + "/A.json").toRawUTF8(), (user + "/B.json").toRawUTF8()), 0);
    ASSERT_EQ (symlink (user.toRawUTF8(), (user + "/Around.json").toRawUTF8()), 0); // a folder loop that looks like a preset
    ASSERT_EQ (symlink ("/dev/zero", (user + "/Endless.json").toRawUTF8()), 0);
    ASSERT_EQ (mkfifo ((user + "/Pipe.json").toRawUTF8(), 0644), 0);

    const auto list = presets.getPresetList(); // must return, whatever it makes of them
    EXPECT_TRUE (list.contains ("Classic"));

    struct Case
    {
        const char* name;
        std::string line;
    };
    const Case cases[] {
        { "A", "[PresetManager] Preset not found: A\n" },
        { "Around", "[PresetManager] Preset not found: Around\n" },
        { "Endless", "[PresetManager] Not a regular file: " + (user + "/Endless.json").toStdString() + "\n" },
        { "Pipe", "[PresetManager] Not a regular file: " + (user + "/Pipe.json").toStdString() + "\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [loaded, lines] = withDiagnostics ([&] { return presets.loadPreset (c.name); });
        EXPECT_FALSE (loaded);
        EXPECT_EQ (lines, c.line);
    }

    // Saving over a looping link replaces the link with a real preset file.
    EXPECT_TRUE (presets.savePreset ("A"));
    EXPECT_TRUE (presets.loadPreset ("A"));
}

//==============================================================================
// The page's functions with arguments no page of ours would send

TEST_F (BrokenPresetFolders, NativeFunctionsTakeAnyArguments)
{
    VChorusAudioProcessor processor { presetsFolder() };
    PresetBridge bridge (processor.presetManager, [] (const PresetBridge::DialogRequest&, std::function<void (const juce::File&)> done)
    { done ({}); });

    auto* object = new juce::DynamicObject();
    object->setProperty ("name", "../../escape");

    const std::vector<juce::Array<juce::var>> argumentLists {
        {},
        { juce::var() },
        { juce::var (12.5) },
        { juce::var (true) },
        { juce::var (juce::Array<juce::var> { "Classic" }) },
        { juce::var (object) },
        { juce::var ("../../../outside") },
        { juce::var ("/tmp/absolute") },
        { juce::var (juce::String::repeatedString ("n", 5000)) },
        { juce::var (juce::String::charToString (0x1f) + "x") },
        { juce::var ("Fine"), juce::var ("extra"), juce::var() },
    };

    for (const auto& name : PresetBridge::functionNames())
    {
        for (const auto& arguments : argumentLists)
        {
            SCOPED_TRACE (name + " with " + juce::String (arguments.size()) + " arguments: " + juce::JSON::toString (juce::var (arguments), true));
            int completions = 0;
            StderrCapture quiet;
            bridge.invoke (name, arguments, [&] (const juce::var&) { ++completions; });
            quiet.take();
            EXPECT_EQ (completions, 1);
        }
    }

    // Whatever was asked, nothing was written outside the two preset folders (names
    // saved were deleted again by "deletePreset"), and the factory bank is whole.
    const juce::StringArray folders { "Library", "Library/V-Chorus", "Library/V-Chorus/Presets" };
    for (const auto& path : filesUnderHome())
        EXPECT_TRUE (folders.contains (path) || path.startsWith ("Library/V-Chorus/Presets/Factory")
                     || path.startsWith ("Library/V-Chorus/Presets/User"))
            << path;
    EXPECT_FALSE (juce::File ("/tmp/absolute.json").exists());
    EXPECT_EQ (factoryFolder().getNumberOfChildFiles (juce::File::findFiles), 6);
}
