// SPDX-License-Identifier: AGPL-3.0-or-later
// What a host does to a plug-in, done to the built VST3 and LV2 binaries through JUCE's
// hosting: automation, saved state, program changes, sample-rate and block-size
// changes, several instances at once. The two wrappers must also give the same audio.

#include "Parameters.h"
#include "PluginLoader.h"
#include "Render.h"

#include <gtest/gtest.h>

namespace
{
struct Format
{
    const char* name;
    const char* path;
};

const Format vst3 { "VST3", VCHORUS_VST3_PATH };
const Format lv2 { "LV2", VCHORUS_LV2_PATH };

void PrintTo (const Format& format, std::ostream* os) { *os << format.name; }

constexpr float sameAudio = 1.0e-6f;

using Settings = std::vector<std::pair<juce::String, float>>;

/** Stereo test material: a few partials, different on each side, and a quiet noise floor. */
juce::AudioBuffer<float> testSignal (double sampleRate, double seconds)
{
    const auto length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> signal (2, length);
    juce::Random random (7);

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto left = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 331.0 * t);
        const auto right = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 277.0 * t + 1.0) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 447.0 * t);
        signal.setSample (0, i, (float) left + 0.01f * (random.nextFloat() - 0.5f));
        signal.setSample (1, i, (float) right + 0.01f * (random.nextFloat() - 0.5f));
    }

    return signal;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
{
    EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
    EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
    if (to < 0)
        to = a.getNumSamples();

    float worst = 0.0f;
    for (int channel = 0; channel < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++channel)
        for (int i = from; i < juce::jmin (to, a.getNumSamples(), b.getNumSamples()); ++i)
        {
            const auto difference = std::abs (a.getSample (channel, i) - b.getSample (channel, i));
            if (! std::isfinite (difference))
                return std::numeric_limits<float>::infinity();
            worst = juce::jmax (worst, difference);
        }

    return worst;
}

/** Cycles through block sizes that a host with a varying buffer hands over. */
vchorus::render::BlockSizes varyingBlocks()
{
    static const std::array<int, 8> sizes { 1, 4096, 7, 512, 129, 2048, 3, 1000 };
    auto next = std::make_shared<size_t> (0);
    return [next] (int) { return sizes[(*next)++ % sizes.size()]; };
}

class Host
{
public:
    explicit Host (Format formatToUse) : format (formatToUse) {}

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto loaded = loader.load (format.name, format.path, sampleRate, blockSize);
        EXPECT_NE (loaded.instance, nullptr) << loaded.error;
        return std::move (loaded.instance);
    }

    static void apply (juce::AudioPluginInstance& instance, const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            EXPECT_EQ (vchorus::render::setParameter (instance, id, value), "") << id;
    }

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, double sampleRate, int maxBlock, const vchorus::render::BlockSizes& blocks)
    {
        instance.prepareToPlay (sampleRate, maxBlock);
        auto output = vchorus::render::process (instance, input, blocks);
        instance.releaseResources();
        return output;
    }

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, double sampleRate = 48000.0, int block = 512)
    {
        return render (instance, input, sampleRate, block, vchorus::render::fixedBlocks (block));
    }

    /** A fresh instance with these settings, rendering the input. */
    juce::AudioBuffer<float> renderFresh (const Settings& settings, const juce::AudioBuffer<float>& input, double sampleRate = 48000.0, int block = 512)
    {
        auto instance = load (sampleRate, block);
        if (instance == nullptr)
            return {};
        apply (*instance, settings);
        return render (*instance, input, sampleRate, block);
    }

    Format format;

private:
    vchorus::host::PluginLoader loader;
};

float plainValue (juce::AudioProcessorParameter& parameter) { return parameter.getCurrentValueAsText().getFloatValue(); }

/** The hosted parameter for an ID of the table. */
juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (const auto& definition : vchorus::parameterTable)
        if (id == definition.id)
            return vchorus::host::findParameter (instance, definition.name);
    return nullptr;
}

/** Every parameter's value as the host reads it back, in plain units. */
Settings hostedValues (juce::AudioPluginInstance& instance)
{
    Settings values;
    for (const auto& definition : vchorus::parameterTable)
    {
        auto* parameter = vchorus::host::findParameter (instance, definition.name);
        values.emplace_back (definition.id, parameter != nullptr ? plainValue (*parameter) : std::nanf (""));
    }
    return values;
}

class HostBehaviour : public ::testing::TestWithParam<Format>
{
protected:
    Host host { GetParam() };
};

} // namespace

TEST_P (HostBehaviour, AutomationReachesTheAudio)
{
    const auto input = testSignal (48000.0, 0.5);
    constexpr int block = 256;
    constexpr int automatedAt = 40 * block; // about 0.21 s in
    const auto rampDone = automatedAt + (int) (0.05 * 48000.0) + block;

    auto automated = host.load (48000.0, block);
    ASSERT_NE (automated, nullptr);
    auto* mix = parameterWithId (*automated, "mix");
    ASSERT_NE (mix, nullptr);

    automated->prepareToPlay (48000.0, block);
    int position = 0;
    juce::String automationError;
    const auto output = vchorus::render::process (*automated, input, [&] (int)
                                                  {
                                                      // The host's automation lane takes mix to 0 between two blocks.
                                                      if (position == automatedAt)
                                                          automationError = vchorus::render::setParameter (*automated, "mix", 0.0f);
                                                      position += block;
                                                      return block; });
    EXPECT_EQ (automationError, "");
    automated->releaseResources();

    const auto unautomated = host.renderFresh ({}, input, 48000.0, block);

    EXPECT_LT (maxDifference (output, unautomated, 0, automatedAt), sameAudio) << "before the automation";
    EXPECT_GT (maxDifference (output, input, 0, automatedAt), 0.01f) << "the chorus was audible before";
    // Once the 50 ms ramp has run, mix 0 is the dry input itself.
    EXPECT_LT (maxDifference (output, input, rampDone, input.getNumSamples()), sameAudio) << "after the automation";
    EXPECT_EQ (mix->getCurrentValueAsText().getFloatValue(), 0.0f);
}

TEST_P (HostBehaviour, StateSavedByTheHostRestoresParametersPresetAndSound)
{
    const auto input = testSignal (48000.0, 0.3);

    const auto setUp = [&] (juce::AudioPluginInstance& instance)
    {
        ASSERT_EQ (vchorus::render::selectPreset (instance, "Lush"), "");
        Host::apply (instance, { { "rate", 2.5f }, { "tone", -0.35f } }); // tweaks on top of the preset
    };

    auto original = host.load();
    ASSERT_NE (original, nullptr);
    setUp (*original);

    // The host's audio runs meanwhile: an LV2 plug-in hears of a parameter change only
    // in its next run, and saves what it has heard.
    Host::render (*original, testSignal (48000.0, 0.05));

    juce::MemoryBlock state;
    original->getStateInformation (state);

    auto restored = host.load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    // JUCE's LV2 host learns the restored values from the plug-in's messages in its
    // next run, as a host with running audio would.
    const auto shortRun = testSignal (48000.0, 0.05);
    Host::render (*restored, shortRun);

    const auto expected = hostedValues (*original);
    const auto actual = hostedValues (*restored);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i].second, expected[i].second, 1.0e-4f) << expected[i].first;
    EXPECT_NEAR (actual[0].second, 2.5f, 1.0e-4f);

    // The preset name travels in the state. JUCE's VST3 host asks the plug-in for its
    // current program; its LV2 host only remembers the last program it chose itself, so
    // there the name is looked for in the state the restored instance saves in turn.
    if (juce::String (GetParam().name) == "VST3")
    {
        EXPECT_EQ (restored->getProgramName (restored->getCurrentProgram()), "Lush");
    }
    else
    {
        juce::MemoryBlock resaved;
        restored->getStateInformation (resaved);
        EXPECT_EQ (resaved, state);
    }

    // The restored instance sounds like one set up the same way by hand, with the same history.
    auto reference = host.load();
    ASSERT_NE (reference, nullptr);
    setUp (*reference);
    Host::render (*reference, shortRun);
    const auto restoredSound = Host::render (*restored, input);
    EXPECT_LT (maxDifference (Host::render (*reference, input), restoredSound), sameAudio);
    EXPECT_GT (maxDifference (restoredSound, host.renderFresh ({}, input)), 0.01f) << "the state changed nothing audible";
}

namespace
{
/** A factory preset file's values in plain units, through the parameter table. */
Settings valuesInPresetFile (const juce::File& file)
{
    Settings values;
    const auto json = juce::JSON::parse (file);
    for (const auto& definition : vchorus::parameterTable)
    {
        const juce::NormalisableRange<float> range { definition.minimum, definition.maximum, definition.step, definition.skew };
        const auto plain = range.convertFrom0to1 ((float) (double) json["parameters"][definition.id]);
        values.emplace_back (definition.id, definition.isInteger ? std::round (plain) : plain);
    }
    return values;
}

int programIndex (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == name)
            return i;
    return -1;
}

juce::File factoryFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/V-Chorus/Presets/Factory");
}
} // namespace

// After a change of program the host shows the preset's values and the sound is the
// preset's. Each change starts from another program, as a user's would: the first
// program right after loading is a case of its own (below).
TEST_P (HostBehaviour, ProgramChangesLoadThePresetsIntoTheSound)
{
    const auto input = testSignal (48000.0, 0.25);
    ASSERT_NE (host.load(), nullptr); // the first instance writes the factory bank
    const auto presets = factoryFolder().findChildFiles (juce::File::findFiles, false, "*.json");
    ASSERT_EQ (presets.size(), 6) << factoryFolder().getFullPathName();

    for (const auto& file : presets)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name);
        auto instance = host.load();
        ASSERT_NE (instance, nullptr);
        const auto index = programIndex (*instance, name);
        ASSERT_GE (index, 0);

        instance->setCurrentProgram ((index + 1) % instance->getNumPrograms());
        instance->setCurrentProgram (index);
        const auto sound = Host::render (*instance, input);
        if (juce::String (GetParam().name) == "VST3") // JUCE's LV2 host answers from its own memory
        {
            EXPECT_EQ (instance->getProgramName (instance->getCurrentProgram()), name);
        }

        const auto expected = valuesInPresetFile (file);
        const auto actual = hostedValues (*instance);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i].second, expected[i].second, 0.006f) << expected[i].first;

        EXPECT_LT (maxDifference (sound, host.renderFresh (expected, input)), sameAudio) << "the program's sound is not the preset's values' sound";
    }
}

// The plug-in starts on "Default", which is no program, while a VST3 host is shown
// program 0 as current: choosing the first program straight away must still load it
// rather than pass for no change.
TEST_P (HostBehaviour, FirstProgramLoadsRightAfterStart)
{
    auto instance = host.load();
    ASSERT_NE (instance, nullptr);
    const auto first = instance->getProgramName (0);
    ASSERT_TRUE (factoryFolder().getChildFile (first + ".json").existsAsFile()) << first;

    instance->setCurrentProgram (0);
    Host::render (*instance, testSignal (48000.0, 0.05));

    const auto expected = valuesInPresetFile (factoryFolder().getChildFile (first + ".json"));
    const auto actual = hostedValues (*instance);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i].second, expected[i].second, 0.006f) << expected[i].first;
}

// A state saved on "Default" is on no program. Recalled into a VST3 on a preset, it
// brings back its own values: the wrapper, mirroring the plug-in's program into the
// host's program parameter, must not load a program over them. Choosing the first
// program then loads it. The program parameter has no value for "no program"; what
// the host is shown must still be a program, never below 0.
TEST (HostBehaviourVst3, StateOnNoProgramRecallsItsValuesAndTheFirstProgramStillLoads)
{
    Host host { vst3 };
    const Settings defaults { { "rate", 1.0f }, { "depth", 0.5f }, { "voices", 4.0f }, { "spread", 0.0f },
                              { "width", 0.7f }, { "tone", 0.0f }, { "mix", 0.5f }, { "drive", 0.3f } };
    const auto expectValues = [] (const Settings& actual, const Settings& expected, const char* when)
    {
        SCOPED_TRACE (when);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i].second, expected[i].second, 0.006f) << expected[i].first;
    };

    auto fresh = host.load();
    ASSERT_NE (fresh, nullptr);
    expectValues (hostedValues (*fresh), defaults, "fresh");
    juce::MemoryBlock stateOnDefault;
    fresh->getStateInformation (stateOnDefault);

    auto instance = host.load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (vchorus::render::selectPreset (*instance, "Lush"), "");
    Host::render (*instance, testSignal (48000.0, 0.05));
    instance->setStateInformation (stateOnDefault.getData(), (int) stateOnDefault.getSize());
    Host::render (*instance, testSignal (48000.0, 0.05));
    expectValues (hostedValues (*instance), defaults, "recalled over Lush");

    auto* program = vchorus::host::findParameter (*instance, "Program");
    ASSERT_NE (program, nullptr);
    EXPECT_GE (program->getValue(), 0.0f);
    EXPECT_LE (program->getValue(), 1.0f);
    EXPECT_EQ (program->getDefaultValue(), 0.0f) << "a fresh plug-in shows the first program";

    const auto first = instance->getProgramName (0);
    instance->setCurrentProgram (0);
    Host::render (*instance, testSignal (48000.0, 0.05));
    expectValues (hostedValues (*instance), valuesInPresetFile (factoryFolder().getChildFile (first + ".json")), "first program chosen");
}

// The presets a host lists load themselves, whatever the folders hold. A user preset
// that sorts before the factory names (here "Alpha") moves every program index on
// disk; the LV2 bundle's presets, written at build time, carry their own state rather
// than an index, so the LV2 preset "Lush" still loads Lush.
TEST_P (HostBehaviour, PresetLoadsItselfWithAUserPresetListedFirst)
{
    ASSERT_NE (host.load(), nullptr); // the first instance writes the factory bank
    const auto userPreset = factoryFolder().getSiblingFile ("User").getChildFile ("Alpha.json");
    userPreset.getParentDirectory().createDirectory();
    ASSERT_TRUE (factoryFolder().getChildFile ("Vibrato.json").copyFileTo (userPreset));

    auto instance = host.load();
    ASSERT_NE (instance, nullptr);
    const auto index = programIndex (*instance, "Lush");
    ASSERT_GE (index, 0);
    instance->setCurrentProgram ((index + 1) % instance->getNumPrograms());
    instance->setCurrentProgram (index);
    Host::render (*instance, testSignal (48000.0, 0.05));

    const auto expected = valuesInPresetFile (factoryFolder().getChildFile ("Lush.json"));
    const auto actual = hostedValues (*instance);
    userPreset.deleteFile();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i].second, expected[i].second, 0.006f) << expected[i].first;
}

TEST_P (HostBehaviour, VaryingBlockSizesWithinOneRenderSoundLikeFixedBlocks)
{
    const auto input = testSignal (48000.0, 0.4);
    const Settings settings { { "voices", 6.0f }, { "mix", 0.8f }, { "depth", 0.9f }, { "tone", -0.5f } };

    auto varying = host.load (48000.0, 4096);
    ASSERT_NE (varying, nullptr);
    Host::apply (*varying, settings);
    const auto output = Host::render (*varying, input, 48000.0, 4096, varyingBlocks());

    EXPECT_LT (maxDifference (output, host.renderFresh (settings, input, 48000.0, 512)), sameAudio);
}

namespace
{
struct ConfigChange
{
    double firstRate;
    int firstBlock;
    double secondRate;
    int secondBlock;
    bool secondVaries;
};
} // namespace

// A host that changes sample rate and block size between renders (a new project, a
// new device) prepares the same instance again. It must then sound exactly like an
// instance that only ever ran at the new settings and was prepared as often.
TEST_P (HostBehaviour, SampleRateAndBlockSizeChangesBetweenRenders)
{
    const ConfigChange changes[] {
        { 44100.0, 1, 192000.0, 4096, false },
        { 192000.0, 4096, 44100.0, 1, false },
        { 48000.0, 512, 96000.0, 4096, true },
        { 96000.0, 64, 88200.0, 333, false },
        { 48000.0, 64, 48000.0, 4096, false },
    };
    // Spread stays low enough that no voice's delay centre goes below zero: there the
    // engine keeps a voice's last delay, in samples, across a prepare (see the report
    // on sample-rate changes), which is not what this test is about.
    const Settings settings { { "voices", 8.0f }, { "spread", 0.3f }, { "depth", 1.0f }, { "mix", 0.7f }, { "rate", 3.0f }, { "tone", -0.4f } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (juce::String (change.firstRate) + " Hz / " + juce::String (change.firstBlock) + " -> " + juce::String (change.secondRate) + " Hz / " + juce::String (change.secondBlock) + (change.secondVaries ? " varying" : ""));
        const auto first = testSignal (change.firstRate, 0.15);
        const auto second = testSignal (change.secondRate, 0.15);
        const auto secondBlocks = [&] { return change.secondVaries ? varyingBlocks() : vchorus::render::fixedBlocks (change.secondBlock); };

        auto switched = host.load (change.firstRate, change.firstBlock);
        ASSERT_NE (switched, nullptr);
        Host::apply (*switched, settings);
        Host::render (*switched, first, change.firstRate, change.firstBlock);
        const auto afterChange = Host::render (*switched, second, change.secondRate, change.secondBlock, secondBlocks());

        auto native = host.load (change.secondRate, change.secondBlock);
        ASSERT_NE (native, nullptr);
        Host::apply (*native, settings);
        Host::render (*native, second, change.secondRate, change.secondBlock);
        const auto reference = Host::render (*native, second, change.secondRate, change.secondBlock);

        EXPECT_LT (maxDifference (afterChange, reference), sameAudio);
        EXPECT_GT (maxDifference (afterChange, second), 0.01f) << "no chorus after the change";
    }
}

TEST_P (HostBehaviour, TwoInstancesInOneProcessKeepToThemselves)
{
    const auto input = testSignal (48000.0, 0.3);
    const Settings lush { { "voices", 8.0f }, { "mix", 1.0f }, { "rate", 4.0f }, { "drive", 0.9f } };
    const Settings plain { { "voices", 1.0f }, { "mix", 0.3f }, { "rate", 0.2f } };

    auto a = host.load();
    auto b = host.load();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    Host::apply (*a, lush);
    Host::apply (*b, plain);

    // Interleaved block by block, as a host runs two tracks.
    a->prepareToPlay (48000.0, 512);
    b->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> outA (2, input.getNumSamples()), outB (2, input.getNumSamples());
    for (int position = 0; position < input.getNumSamples(); position += 512)
    {
        const auto n = juce::jmin (512, input.getNumSamples() - position);
        juce::AudioBuffer<float> slice (2, n);
        for (int channel = 0; channel < 2; ++channel)
            slice.copyFrom (channel, 0, input, channel, position, n);

        const auto blockA = vchorus::render::process (*a, slice, vchorus::render::fixedBlocks (n));
        const auto blockB = vchorus::render::process (*b, slice, vchorus::render::fixedBlocks (n));
        for (int channel = 0; channel < 2; ++channel)
        {
            outA.copyFrom (channel, position, blockA, channel, 0, n);
            outB.copyFrom (channel, position, blockB, channel, 0, n);
        }
    }

    EXPECT_LT (maxDifference (outA, host.renderFresh (lush, input)), sameAudio);
    EXPECT_LT (maxDifference (outB, host.renderFresh (plain, input)), sameAudio);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostBehaviour, ::testing::Values (vst3, lv2), [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The VST3 and LV2 wrappers around the same processor must give the same audio, for
// the defaults, presets, parameter sets and automation.
TEST (WrappersAgree, Vst3AndLv2GiveTheSameAudio)
{
    struct Case
    {
        const char* label;
        const char* preset;
        Settings settings;
    };
    const Case cases[] {
        { "defaults", nullptr, {} },
        { "Lush", "Lush", {} },
        { "Vibrato with tweaks", "Vibrato", { { "depth", 0.35f }, { "tone", 0.8f } } },
        { "one dry voice, dark, driven", nullptr, { { "voices", 1.0f }, { "mix", 1.0f }, { "tone", -1.0f }, { "drive", 1.0f } } },
        { "fast, deep, wide open", nullptr, { { "rate", 5.0f }, { "depth", 1.0f }, { "spread", 1.0f }, { "width", 0.0f }, { "tone", 1.0f }, { "voices", 7.0f } } },
        { "slowest", nullptr, { { "rate", 0.05f }, { "depth", 0.0f }, { "drive", 0.0f } } },
    };

    const auto input = testSignal (44100.0, 0.3);
    Host vst3Host { vst3 }, lv2Host { lv2 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::array<juce::AudioBuffer<float>, 2> outputs;
        for (auto* h : { &vst3Host, &lv2Host })
        {
            auto instance = h->load (44100.0, 256);
            ASSERT_NE (instance, nullptr);
            if (c.preset != nullptr)
            {
                ASSERT_EQ (vchorus::render::selectPreset (*instance, c.preset), "");
            }
            Host::apply (*instance, c.settings);

            // Halfway through, automation moves three parameters at once.
            instance->prepareToPlay (44100.0, 256);
            int position = 0;
            outputs[h == &vst3Host ? 0 : 1] = vchorus::render::process (*instance, input, [&] (int)
                                                                       {
                                                                           if (position == 256 * 26)
                                                                               Host::apply (*instance, { { "rate", 1.7f }, { "voices", 3.0f }, { "width", 0.25f } });
                                                                           position += 256;
                                                                           return 256; });
            instance->releaseResources();
        }

        EXPECT_LT (maxDifference (outputs[0], outputs[1]), sameAudio);
        EXPECT_GT (maxDifference (outputs[0], input), 0.001f) << "the plug-in did nothing";
    }
}

// A guitarist's mono track, as a VST3 host lays it out for a stereo effect: one input
// with two outputs, or one of each. (An LV2 has two inputs, which a host feeds the same
// signal, as Ardour and the render tool do.) The one input is the whole signal: dry, it
// reaches every output unchanged; wet, every output carries the chorus at the input's
// level, the two sides of a stereo output apart.
TEST (MonoTrack, EveryOutputCarriesTheWholeInput)
{
    struct Layout
    {
        const char* name;
        juce::AudioChannelSet out;
    };
    const Layout layouts[] { { "mono in, stereo out", juce::AudioChannelSet::stereo() }, { "mono in, mono out", juce::AudioChannelSet::mono() } };

    const auto input = testSignal (48000.0, 1.0);
    const auto settled = 4800; // after the parameters' first glide
    const auto levelOf = [&] (const float* samples)
    {
        double sum = 0.0;
        for (int i = settled; i < input.getNumSamples(); ++i)
            sum += (double) samples[i] * samples[i];
        return 10.0 * std::log10 (sum / (input.getNumSamples() - settled) + 1.0e-30);
    };
    const auto inputLevel = levelOf (input.getReadPointer (0));

    for (const auto& layout : layouts)
    {
        for (const auto mix : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (juce::String (layout.name) + ", mix " + juce::String (mix));
            Host host { vst3 };
            auto instance = host.load();
            ASSERT_NE (instance, nullptr);
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (juce::AudioChannelSet::mono());
            buses.outputBuses.add (layout.out);
            ASSERT_TRUE (instance->setBusesLayout (buses));
            Host::apply (*instance, { { "mix", mix } });

            // The host's buffer: the track in channel 0, and whatever was there before in
            // an output-only channel.
            const auto outputs = layout.out.size();
            juce::AudioBuffer<float> output (outputs, input.getNumSamples());
            juce::Random garbage (3);
            for (int ch = 0; ch < outputs; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    output.setSample (ch, i, ch == 0 ? input.getSample (0, i) : garbage.nextFloat());

            instance->prepareToPlay (48000.0, 512);
            juce::MidiBuffer midi;
            for (int start = 0; start < output.getNumSamples(); start += 512)
            {
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), outputs, start, juce::jmin (512, output.getNumSamples() - start));
                instance->processBlock (block, midi);
            }
            instance->releaseResources();

            std::cout << layout.name << ", mix " << mix << ":";
            for (int ch = 0; ch < outputs; ++ch)
            {
                juce::AudioBuffer<float> channel (output.getArrayOfWritePointers() + ch, 1, output.getNumSamples());
                juce::AudioBuffer<float> track (const_cast<float**> (input.getArrayOfReadPointers()), 1, input.getNumSamples());
                const auto level = levelOf (output.getReadPointer (ch)) - inputLevel;
                std::cout << " output " << ch + 1 << " at " << juce::String (level, 1) << " dB";
                if (juce::exactlyEqual (mix, 0.0f))
                {
                    EXPECT_LT (maxDifference (channel, track), sameAudio) << "output " << ch + 1 << " is not the track";
                }
                else
                {
                    EXPECT_GT (maxDifference (channel, track, settled), 0.01f) << "output " << ch + 1 << " is the track unchanged";
                    EXPECT_NEAR (level, 0.0, 6.0) << "output " << ch + 1;
                }
            }
            std::cout << "\n";
            if (juce::exactlyEqual (mix, 1.0f) && outputs == 2)
            {
                juce::AudioBuffer<float> left (output.getArrayOfWritePointers(), 1, output.getNumSamples());
                juce::AudioBuffer<float> right (output.getArrayOfWritePointers() + 1, 1, output.getNumSamples());
                EXPECT_GT (maxDifference (left, right, settled), 0.01f) << "the two sides are the same";
                EXPECT_NEAR (levelOf (output.getReadPointer (0)), levelOf (output.getReadPointer (1)), 3.0);
            }
        }
    }
}
