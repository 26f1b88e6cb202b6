// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetTestHelpers.h"

#include <filesystem>

using namespace testing_helpers;

namespace
{
juce::MemoryBlock blobFor (const juce::String& xmlText, int lengthAdjustment = 0)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8() + lengthAdjustment);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}

juce::String xmlTextOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

juce::MemoryBlock stateOf (VChorusAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restore (VChorusAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

const char* const declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
} // namespace

using PluginState = TempHomeTest;
using HostPrograms = TempHomeTest;

TEST_F (PluginState, FreshStateIsTheWrappedOneLineXml)
{
    VChorusAudioProcessor processor { presetsFolder() };
    const auto blob = stateOf (processor);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = xmlTextOf (blob);
    EXPECT_TRUE (text.startsWith (juce::String (declaration) + R"( <Parameters currentPreset="Default"><PARAM id="depth" value=")")) << text;
    EXPECT_TRUE (text.endsWith ("/></Parameters>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    juce::StringArray ids;
    const auto xml = juce::parseXML (text);
    for (auto* param : xml->getChildIterator())
        ids.add (param->getStringAttribute ("id"));
    EXPECT_EQ (ids, juce::StringArray ({ "depth", "drive", "mix", "rate", "spread", "tone", "voices", "width" }));
}

TEST_F (PluginState, RoundTripBringsBackEveryValueAndTheName)
{
    for (const juce::String name : { "Lush", "Deleted Long Ago", "" })
    {
        VChorusAudioProcessor source { presetsFolder() };
        ASSERT_TRUE (source.presetManager.loadPreset ("Lush"));
        setValue (source, "rate", 3.21f);
        setValue (source, "tone", -0.37f);
        source.presetManager.currentPresetName = name;

        VChorusAudioProcessor target { presetsFolder() };
        restore (target, stateOf (source));

        EXPECT_EQ (target.presetManager.currentPresetName, name);
        for (const auto& definition : vchorus::parameterTable)
            EXPECT_EQ (value (target, definition.id), value (source, definition.id)) << definition.id;
    }
}

TEST_F (PluginState, UnusableDataChangesNothing)
{
    VChorusAudioProcessor processor { presetsFolder() };
    const auto valid = stateOf (processor);
    const auto goodXml = xmlTextOf (valid).replace ("Default", "Restored");

    struct Case { const char* name; juce::MemoryBlock data; };
    auto wrongMagic = blobFor (goodXml);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    const Case cases[] = {
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "nothing", {} },
        { "wrong magic", wrongMagic },
        { "zero length", blobFor (goodXml, -(int) goodXml.getNumBytesAsUTF8()) },
        { "length with the top bit set", blobFor (goodXml, std::numeric_limits<int>::min()) },
        { "XML cut off among the parameters", blobFor (goodXml.substring (0, goodXml.length() / 2)) },
        { "length promising more than there is", juce::MemoryBlock (blobFor (goodXml).getData(), 60) },
        { "not XML", blobFor ("just text") },
    };

    for (const auto& c : cases)
    {
        setValue (processor, "mix", 0.9f);
        processor.presetManager.currentPresetName = "Before";
        restore (processor, c.data);
        EXPECT_EQ (processor.presetManager.currentPresetName, "Before") << c.name;
        EXPECT_NEAR (value (processor, "mix"), 0.9f, 1.0e-6) << c.name;
    }
}

TEST_F (PluginState, RestoreRulesForRootTagNameAndMissingChildren)
{
    struct Case
    {
        const char* name;
        const char* xml;
        const char* expectedName;
        float expectedMix;   // before: 0.9
        float expectedRate;  // before: 2.0
    };

    const Case cases[] = {
        { "lower-case root is ours", R"(<parameters currentPreset="Low"><PARAM id="mix" value="0.2"/><PARAM id="rate" value="0.7"/></parameters>)", "Low", 0.2f, 0.7f },
        { "another plug-in's root keeps the values, takes the name", R"(<OtherPlugin currentPreset="Theirs"><PARAM id="mix" value="0.2"/></OtherPlugin>)", "Theirs", 0.9f, 2.0f },
        { "another root without a name gives Default", R"(<OtherPlugin><PARAM id="mix" value="0.2"/></OtherPlugin>)", "Default", 0.9f, 2.0f },
        { "no currentPreset gives Default", R"(<Parameters><PARAM id="mix" value="0.2"/><PARAM id="rate" value="0.7"/></Parameters>)", "Default", 0.2f, 0.7f },
        { "an empty name stays empty", R"(<Parameters currentPreset=""><PARAM id="mix" value="0.2"/></Parameters>)", "", 0.2f, 2.0f },
        { "a missing PARAM keeps its value", R"(<Parameters currentPreset="Part"><PARAM id="mix" value="0.3"/></Parameters>)", "Part", 0.3f, 2.0f },
        { "a PARAM without value takes the default", R"(<Parameters currentPreset="D"><PARAM id="mix"/><PARAM id="rate" value="0.7"/></Parameters>)", "D", 0.5f, 0.7f },
    };

    for (const auto& c : cases)
    {
        VChorusAudioProcessor processor { presetsFolder() };
        setValue (processor, "mix", 0.9f);
        setValue (processor, "rate", 2.0f);
        restore (processor, blobFor (juce::String (declaration) + " " + c.xml));

        EXPECT_EQ (processor.presetManager.currentPresetName, c.expectedName) << c.name;
        EXPECT_NEAR (value (processor, "mix"), c.expectedMix, 1.0e-6) << c.name;
        EXPECT_NEAR (value (processor, "rate"), c.expectedRate, 1.0e-6) << c.name;
    }
}

TEST_F (PluginState, RestoredTreeGainsMissingChildrenAndKeepsTheNamesPlace)
{
    VChorusAudioProcessor processor { presetsFolder() };
    restore (processor, blobFor (juce::String (declaration) + R"( <Parameters before="1" currentPreset="Old" after="2"><PARAM id="mix" value="0.25"/></Parameters>)"));
    processor.presetManager.currentPresetName = "New";

    const auto text = xmlTextOf (stateOf (processor));
    EXPECT_TRUE (text.contains (R"(<Parameters before="1" currentPreset="New" after="2"><PARAM id="mix" value="0.25"/>)")) << text;
    EXPECT_EQ (text.indexOf ("currentPreset"), text.lastIndexOf ("currentPreset"));

    const auto xml = juce::parseXML (text);
    ASSERT_EQ (xml->getNumChildElements(), 8);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "mix");
}

TEST_F (HostPrograms, ProgramsAreThePresetList)
{
    VChorusAudioProcessor processor { presetsFolder() };
    const auto list = processor.presetManager.getPresetList();
    ASSERT_EQ (processor.getNumPrograms(), 6);

    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ (processor.getProgramName (i), list[i]);

    struct Case { int index; const char* name; };
    for (const auto& c : { Case { -1, "" }, Case { 6, "" }, Case { 100, "" }, Case { 2, "Lush" } })
        EXPECT_EQ (processor.getProgramName (c.index), c.name) << c.index;

    EXPECT_EQ (processor.getCurrentProgram(), -1); // "Default" names no preset

    processor.setCurrentProgram (4);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Vibrato");
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_NEAR (value (processor, "mix"), 1.0f, 1.0e-6);

    for (int outside : { -1, 6 })
    {
        processor.setCurrentProgram (outside);
        EXPECT_EQ (processor.getCurrentProgram(), 4) << outside;
    }

    processor.changeProgramName (4, "Renamed");
    EXPECT_EQ (processor.presetManager.getPresetList(), list);

    for (const auto* name : { "vibrato", "Gone Preset" })
    {
        processor.presetManager.currentPresetName = name;
        EXPECT_EQ (processor.getCurrentProgram(), -1) << name;
    }
}

TEST_F (HostPrograms, SavedPresetsJoinTheListAtTheirPlace)
{
    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.savePreset ("Mellow"));
    EXPECT_EQ (processor.getNumPrograms(), 7);
    EXPECT_EQ (processor.getProgramName (3), "Mellow");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.getProgramName (4), "Shimmer");
}

// The program list follows the folders at the moment of each call, even when another
// program changes them and the calls come back to back, within one tick of the clock
// that stamps the folders' times.
TEST_F (HostPrograms, PresetsAnotherProcessWritesOrDeletesShowAtTheNextCall)
{
    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (userFolder().createDirectory());
    ASSERT_EQ (processor.getNumPrograms(), 6);

    const auto runElsewhere = [] (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        return child.start (command, 0) && child.waitForProcessToFinish (10000) && child.getExitCode() == 0;
    };
    const auto lush = factoryFolder().getChildFile ("Lush.json").getFullPathName();

    for (int round = 0; round < 20; ++round)
    {
        const auto name = "Aa " + juce::String (round); // sorts first, moving every factory program
        const auto file = userFolder().getChildFile (name + ".json").getFullPathName();

        ASSERT_TRUE (runElsewhere ({ "cp", lush, file }));
        EXPECT_EQ (processor.getNumPrograms(), 7) << round;
        EXPECT_EQ (processor.getProgramName (0), name) << round;
        EXPECT_EQ (processor.getProgramName (3), "Lush") << round;

        ASSERT_TRUE (runElsewhere ({ "rm", file }));
        EXPECT_EQ (processor.getNumPrograms(), 6) << round;
        EXPECT_EQ (processor.getProgramName (2), "Lush") << round;
    }
}

// The kernel stamps folder times from a coarse clock: two changes within one of its
// ticks leave the folder's time where the first one put it. Listed in that tick, the
// list must still be read again later.
TEST_F (HostPrograms, TwoChangesInOneTickOfTheFolderClockAreBothSeen)
{
    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (userFolder().createDirectory());
    const auto lush = factoryFolder().getChildFile ("Lush.json");
    const std::filesystem::path folder (userFolder().getFullPathName().toStdString());

    ASSERT_TRUE (lush.copyFileTo (userFolder().getChildFile ("First.json")));
    const auto firstChange = std::filesystem::last_write_time (folder);
    EXPECT_EQ (processor.getNumPrograms(), 7);

    // The second change, stamped with the first one's time as a tick's clock would.
    ASSERT_TRUE (lush.copyFileTo (userFolder().getChildFile ("Second.json")));
    std::filesystem::last_write_time (folder, firstChange);
    EXPECT_EQ (processor.getNumPrograms(), 8);
    EXPECT_EQ (processor.getProgramName (4), "Second");
}

TEST_F (HostPrograms, WithoutPresetsThereIsOneNamelessProgram)
{
    VChorusAudioProcessor processor { presetsFolder() };
    presetsFolder().deleteRecursively();

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Default");
}
