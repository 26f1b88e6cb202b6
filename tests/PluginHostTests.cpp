// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExpectedParameters.h"

#include "PluginLoader.h"

#include <gtest/gtest.h>

namespace
{
struct BuiltPlugin
{
    const char* formatName;
    const char* path;
};

const BuiltPlugin builtPlugins[] = {
    { "VST3", VCHORUS_VST3_PATH },
    { "LV2", VCHORUS_LV2_PATH },
};

// Names the case in test output instead of dumping the struct's bytes.
void PrintTo (const BuiltPlugin& plugin, std::ostream* os) { *os << plugin.formatName; }

class BuiltPluginTest : public ::testing::TestWithParam<BuiltPlugin>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto loaded = loader.load (GetParam().formatName, GetParam().path, 48000.0, 512);
        EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
        description = loaded.description;
        return std::move (loaded.instance);
    }

    vchorus::host::PluginLoader loader;
    juce::PluginDescription description;
};
} // namespace

TEST_P (BuiltPluginTest, BundleExists)
{
    EXPECT_TRUE (juce::File (GetParam().path).isDirectory()) << GetParam().path;
}

TEST_P (BuiltPluginTest, HostFindsPluginWithItsNameAndEffectShape)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (description.name, "V-Chorus");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "V-Chorus");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (instance->acceptsMidi());

    // Hosts file a VST3 under its sub-categories: a modulation effect, not just "Fx".
    if (juce::String (GetParam().formatName) == "VST3")
    {
        EXPECT_EQ (description.category, "Fx|Modulation");
    }
}

TEST_P (BuiltPluginTest, HostSeesTheEightParameters)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // A wrapper or host may add a bypass parameter of its own, and JUCE's VST3 wrapper a
    // program-change one after ours; neither is one of ours.
    std::vector<juce::String> names;
    for (auto* p : instance->getParameters())
        if (p != instance->getBypassParameter())
            names.push_back (p->getName (64));

    if (juce::String (GetParam().formatName) == "VST3" && ! names.empty() && names.back() == "Program")
        names.pop_back();

    std::vector<juce::String> expected;
    for (const auto& parameter : testing_helpers::expectedParameters)
        expected.emplace_back (parameter.name);

    // Both list them in host order: the LV2's are control ports, which hosts list by number.
    EXPECT_EQ (names, expected);
}

// Each parameter is an input control port named by its ID, with port numbers in host
// order: hosts list control ports by number.
TEST (BuiltLv2Bundle, DeclaresParametersAsControlPortsInHostOrder)
{
    const auto ttl = juce::File (VCHORUS_LV2_PATH).getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty());

    int previousPort = -1;
    for (const auto& parameter : testing_helpers::expectedParameters)
    {
        const auto symbolAt = ttl.indexOf (juce::String ("lv2:symbol \"") + parameter.id + "\"");
        ASSERT_GE (symbolAt, 0) << parameter.id;
        const auto portStart = ttl.substring (0, symbolAt).lastIndexOfChar ('[');
        const auto port = ttl.substring (portStart, ttl.indexOfChar (symbolAt, ']'));

        EXPECT_TRUE (port.contains ("a lv2:InputPort , lv2:ControlPort ;")) << port;
        EXPECT_TRUE (port.contains (juce::String ("lv2:name \"") + parameter.name + "\"")) << port;
        EXPECT_EQ (port.contains ("lv2:integer"), parameter.isInteger) << port;
        const auto portNumber = port.fromFirstOccurrenceOf ("lv2:index ", false, false).getIntValue();
        EXPECT_GT (portNumber, previousPort) << parameter.id;
        previousPort = portNumber;
    }
    EXPECT_FALSE (ttl.contains ("lv2:Parameter")) << "the parameters are declared as patch properties too";
}

INSTANTIATE_TEST_SUITE_P (Formats, BuiltPluginTest, ::testing::ValuesIn (builtPlugins),
                          [] (const auto& testInfo) { return std::string (testInfo.param.formatName); });

TEST (BuiltVst3, ProjectReopenedInAHostGetsParametersAndPresetBack)
{
    vchorus::host::PluginLoader loader;
    auto load = [&]
    {
        auto loaded = loader.load ("VST3", VCHORUS_VST3_PATH, 48000.0, 512);
        EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
        return std::move (loaded.instance);
    };

    auto original = load();
    ASSERT_NE (original, nullptr);

    int lush = -1;
    for (int i = 0; i < original->getNumPrograms(); ++i)
        if (original->getProgramName (i) == "Lush")
            lush = i;
    ASSERT_GE (lush, 0);

    original->setCurrentProgram (lush);
    auto* rate = vchorus::host::findParameter (*original, "Rate");
    ASSERT_NE (rate, nullptr);
    rate->setValueNotifyingHost (0.8f); // a tweak on top of the preset
    EXPECT_EQ (rate->getCurrentValueAsText(), "2.67");

    juce::MemoryBlock project;
    original->getStateInformation (project);

    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (project.getData(), (int) project.getSize());

    // The host caches what it sent; the plug-in snaps to its steps. The texts show
    // the values the plug-in holds.
    const std::map<juce::String, juce::String> expected { { "Rate", "2.67" }, { "Depth", "0.60" }, { "Voices", "6" }, { "Spread", "0.80" },
                                                          { "Width", "0.90" }, { "Tone", "-0.20" }, { "Mix", "0.60" }, { "Drive", "0.30" } };
    for (const auto& [name, text] : expected)
    {
        auto* parameter = vchorus::host::findParameter (*reopened, name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_EQ (parameter->getCurrentValueAsText(), text) << name;
    }

    EXPECT_EQ (reopened->getProgramName (reopened->getCurrentProgram()), "Lush");
}
