// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineTestHelpers.h"
#include "PresetTestHelpers.h"

#include <atomic>
#include <filesystem>
#include <limits>
#include <thread>

using namespace testing_helpers;

using PluginState = TempHomeTest;
using HostPrograms = TempHomeTest;

// The blob is 4 bytes of "VC2!", a 4-byte little-endian text length, the XML text, then one zero
// byte. The length is therefore the blob size minus 9: a 300-byte blob declares 291. The text is a
// single line: the declaration, a space, then the Parameters root with currentPreset first.
TEST_F (PluginState, FreshStateIsTheWrappedOneLineXml)
{
    VChorusAudioProcessor processor { presetsFolder() };
    const auto blob = stateOf (processor);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    // More than 9 bytes means at least one byte of text beyond the header and the terminator.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // littleEndianInt reads bytes 4 to 7 the same way on any machine byte order.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = xmlTextOf (blob);
    EXPECT_TRUE (text.startsWith (juce::String (xmlDeclaration) + R"( <Parameters currentPreset="Default"><PARAM id="depth" value=")")) << text;
    EXPECT_TRUE (text.endsWith ("/></Parameters>")) << text;
    // Neither a carriage return nor a line feed appears, so the whole state stays on one line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    juce::StringArray ids;
    const auto xml = juce::parseXML (text);
    for (auto* param : xml->getChildIterator())
        ids.add (param->getStringAttribute ("id"));
    // One PARAM for each of the eight parameters, in alphabetical order of id.
    EXPECT_EQ (ids, juce::StringArray ({ "depth", "drive", "mix", "rate", "spread", "tone", "voices", "width" }));
}

// One name is in the preset list, one is not, and one is empty. All three coming back unchanged
// shows that the name is restored as written, not looked up. rate and tone are moved off the
// preset's values, so matching values must come from the blob rather than from loading "Lush"
// again.
TEST_F (PluginState, RoundTripBringsBackEveryValueAndTheName)
{
    for (const juce::String name : { "Lush", "Deleted Long Ago", "" })
    {
        VChorusAudioProcessor source { presetsFolder() };
        ASSERT_TRUE (source.presetManager.loadPreset ("Lush"));
        setPlainValue (source, "rate", 3.21f);
        setPlainValue (source, "tone", -0.37f);
        source.presetManager.currentPresetName = name;

        VChorusAudioProcessor target { presetsFolder() };
        // The target is a fresh processor, so any value that matches the source was carried by the
        // blob.
        restore (target, stateOf (source));

        EXPECT_EQ (target.presetManager.currentPresetName, name);
        for (const auto& parameter : expectedParameters)
            EXPECT_EQ (plainValue (target, parameter.id), plainValue (source, parameter.id)) << parameter.id;
    }
}

TEST_F (PluginState, UnusableDataChangesNothing)
{
    VChorusAudioProcessor fresh { presetsFolder() };
    const auto valid = stateOf (fresh);
    // The good text names "Restored", so a restore that wrongly went through would change the name
    // and fail the check.
    const auto goodXml = xmlTextOf (valid).replace ("Default", "Restored");
    const auto declaration = juce::String (xmlDeclaration) + " ";

    auto wrongMagic = wrapState (goodXml);
    // Only the first magic byte changes; the length and the text stay valid.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // 200000 nested elements that are never closed, so a parser that recurses once per level goes
    // very deep.
    const auto deepXml = declaration + R"(<Parameters currentPreset="Deep">)" + juce::String::repeatedString ("<a>", 200000);

    // Entities inside entities: a few hundred bytes that expand to 10^9 elements.
    juce::String laughs = R"(<?xml version="1.0"?><!DOCTYPE Parameters [<!ENTITY l0 "<PARAM id='mix' value='0.1'/>">)";
    // Entity l_i holds ten references to l_(i-1), for i from 1 to 9, so each level multiplies the
    // expansion by ten.
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    laughs << R"(]><Parameters currentPreset="Laughs">&l9;</Parameters>)";

    // The text, and the blob, end on the first byte of a four-byte UTF-8 sequence.
    auto cutUtf8 = wrapState (declaration + R"(<Parameters currentPreset="Name)", 1);
    static_cast<unsigned char*> (cutUtf8.getData())[cutUtf8.getSize() - 1] = 0xf0;

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // The cases cover a header with no text, an empty blob, magic alone, a bad magic, a declared
    // length of zero, a negative declared length, text cut short, and a blob shorter than its
    // declared length. They also cover non-XML, deep nesting, entity expansion, broken UTF-8, an
    // unreadable number, a processing instruction, a duplicate attribute and invalid bytes.
    const Case cases[] {
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "nothing", {} },
        { "magic and nothing else", juce::MemoryBlock ("VC2!", 4) },
        { "wrong magic", wrongMagic },
        { "zero length", wrapState (goodXml, -(int) goodXml.getNumBytesAsUTF8()) },
        { "length with the top bit set", wrapState (goodXml, std::numeric_limits<int>::min()) },
        { "XML cut off among the parameters", wrapState (goodXml.substring (0, goodXml.length() / 2)) },
        { "length promising more than there is", juce::MemoryBlock (wrapState (goodXml).getData(), 60) },
        { "not XML", wrapState ("just text") },
        { "elements nested 200000 deep", wrapState (deepXml) },
        { "entities that expand a billion times", wrapState (laughs) },
        { "text cut inside a UTF-8 sequence", cutUtf8 },
        { "an exponent too long to read", wrapState (declaration + R"(<Parameters currentPreset="Long"><PARAM id="mix" value="0.E699999988079071"/></Parameters>)") },
        { "a processing instruction before text in an element", wrapState (declaration + R"(<Parameters currentPreset="PI"><?x?>text</Parameters>)") },
        { "an attribute given twice", wrapState (declaration + R"(<Parameters currentPreset="Twice"><PARAM id="mix" id="rate" value="0.9"/></Parameters>)") },
        { "bytes that are not UTF-8 in an attribute", wrapState (declaration + juce::String::fromUTF8 ("<Parameters currentPreset=\"\xff\xff\xff\xff\xff\"/>")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh processor, so one case's outcome cannot mask another's.
        VChorusAudioProcessor processor { presetsFolder() };
        setPlainValue (processor, "mix", 0.37f);
        processor.presetManager.currentPresetName = "Before";
        const auto before = allPlainValues (processor);

        restore (processor, c.blob);

        // All values are compared at once, so a restore that applied some parameters before
        // failing is caught as well.
        EXPECT_EQ (allPlainValues (processor), before);
        EXPECT_EQ (processor.presetManager.currentPresetName, "Before");
    }

    // A null pointer with a size, as a broken host might pass.
    VChorusAudioProcessor processor { presetsFolder() };
    // A null pointer with a nonzero size must change nothing: the name stays at a fresh
    // processor's "Default".
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Default");
}

// The root name is matched ignoring case. Any other root keeps the current values but still takes
// currentPreset, or "Default" if it has none. An empty name stays empty. A parameter with no PARAM
// keeps its value. A PARAM without a value attribute resets to its default, 0.5 for mix.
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
        { "a missing PARAM keeps its value", R"(<Parameters currentPreset="Some"><PARAM id="mix" value="0.3"/></Parameters>)", "Some", 0.3f, 2.0f },
        { "a PARAM without value takes the default", R"(<Parameters currentPreset="D"><PARAM id="mix"/><PARAM id="rate" value="0.7"/></Parameters>)", "D", 0.5f, 0.7f },
    };

    for (const auto& c : cases)
    {
        VChorusAudioProcessor processor { presetsFolder() };
        setPlainValue (processor, "mix", 0.9f);
        setPlainValue (processor, "rate", 2.0f);
        // The declaration and a space come before each root, as in a saved state.
        restore (processor, wrapState (juce::String (xmlDeclaration) + " " + c.xml));

        EXPECT_EQ (processor.presetManager.currentPresetName, c.expectedName) << c.name;
        EXPECT_NEAR (plainValue (processor, "mix"), c.expectedMix, 1.0e-6) << c.name;
        EXPECT_NEAR (plainValue (processor, "rate"), c.expectedRate, 1.0e-6) << c.name;
    }
}

// After a restore, the saved tree keeps unknown attributes in their order around currentPreset.
// The new name is written in the old one's place. The seven missing PARAMs are added after mix,
// the only one restored, giving eight children.
TEST_F (PluginState, RestoredTreeGainsMissingChildrenAndKeepsTheNamesPlace)
{
    VChorusAudioProcessor processor { presetsFolder() };
    restore (processor, wrapState (juce::String (xmlDeclaration) + R"( <Parameters before="1" currentPreset="Old" after="2"><PARAM id="mix" value="0.25"/></Parameters>)"));
    processor.presetManager.currentPresetName = "New";

    const auto text = xmlTextOf (stateOf (processor));
    EXPECT_TRUE (text.contains (R"(<Parameters before="1" currentPreset="New" after="2"><PARAM id="mix" value="0.25"/>)")) << text;
    // The first and last positions of currentPreset match, so the name attribute appears exactly
    // once.
    EXPECT_EQ (text.indexOf ("currentPreset"), text.lastIndexOf ("currentPreset"));

    const auto xml = juce::parseXML (text);
    ASSERT_EQ (xml->getNumChildElements(), 8);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "mix");
}

// A "nan" value, in either case, leaves that parameter alone: rate stays at 2.5, and voices stays
// at 4, a fresh processor's value. The other PARAMs and the name in the same state still apply.
TEST_F (PluginState, NotANumberInAStateLeavesThatParameterAlone)
{
    VChorusAudioProcessor processor { presetsFolder() };
    setPlainValue (processor, "rate", 2.5f);
    setPlainValue (processor, "mix", 0.4f);

    restore (processor, wrapState (juce::String (xmlDeclaration) + R"( <Parameters currentPreset="X">)"
                                   R"(<PARAM id="rate" value="nan"/><PARAM id="mix" value="0.75"/><PARAM id="voices" value="NaN"/></Parameters>)"));

    EXPECT_FLOAT_EQ (plainValue (processor, "rate"), 2.5f);
    EXPECT_EQ (plainValue (processor, "voices"), 4.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 0.75f);
    EXPECT_EQ (processor.presetManager.currentPresetName, "X");

    // The next save writes numbers again.
    EXPECT_FALSE (xmlTextOf (stateOf (processor)).containsIgnoreCase ("nan"));
}

TEST_F (PluginState, StateRestoredWhileAudioRuns)
{
    // The host restores on its message thread while its audio thread keeps calling
    // processBlock; ThreadSanitizer runs this too (scripts/test-sanitizers.sh).
    VChorusAudioProcessor processor { presetsFolder() };
    // Prepared before the audio thread starts, so processBlock never runs unprepared.
    processor.prepareToPlay (48000.0, 128);

    setPlainValue (processor, "voices", 2.0f);
    setPlainValue (processor, "mix", 0.2f);
    // The two states differ in voices, mix and name, so whichever was restored last can be told
    // from the final values.
    const auto first = stateOf (processor);
    setPlainValue (processor, "voices", 7.0f);
    setPlainValue (processor, "mix", 0.9f);
    processor.presetManager.currentPresetName = "Second";
    const auto second = stateOf (processor);

    std::atomic<bool> running { true };
    std::atomic<bool> allFiniteSoFar { true };
    std::atomic<int> blocks { 0 };

    // The same buffer is processed again and again, each block's output becoming the next block's
    // input. Any non-finite sample sets the flag, which then stays false.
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

    // 300 restores alternate between the two states, each followed by a save, so both reading and
    // writing state overlap the audio thread.
    for (int i = 0; i < 300; ++i)
    {
        const auto& blob = (i % 2 == 0) ? first : second;
        restore (processor, blob);
        stateOf (processor);
    }
    // Ending on the second state fixes the values the checks below expect.
    restore (processor, second);

    // Let the audio thread see the last state for a while before it stops.
    const auto seen = blocks.load();
    // Counted from the block total at this moment, so the 50 blocks all run after the last
    // restore.
    while (blocks.load() < seen + 50)
        std::this_thread::yield();
    running = false;
    audio.join();

    EXPECT_TRUE (allFiniteSoFar.load());
    // More than 50 blocks proves the audio thread actually ran alongside the restores.
    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (plainValue (processor, "voices"), 7.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 0.9f);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Second");
}

// The programs are the sorted list of the six factory presets. Indices outside the list have empty
// names and are ignored when chosen. changeProgramName renames nothing. The current program is
// found by exact, case-sensitive name, so a name not in the list gives -1.
TEST_F (HostPrograms, ProgramsAreThePresetList)
{
    VChorusAudioProcessor processor { presetsFolder() };
    const juce::StringArray factoryNames { "Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm" };
    ASSERT_EQ (processor.getNumPrograms(), factoryNames.size());

    for (int i = 0; i < factoryNames.size(); ++i)
        EXPECT_EQ (processor.getProgramName (i), factoryNames[i]);

    struct Case { int index; const char* name; };
    // -1, one past the end and far past the end all give an empty name; index 2 is in range.
    for (const auto& c : { Case { -1, "" }, Case { 6, "" }, Case { 100, "" }, Case { 2, "Lush" } })
        EXPECT_EQ (processor.getProgramName (c.index), c.name) << c.index;

    EXPECT_EQ (processor.getCurrentProgram(), -1); // "Default" names no preset

    processor.setCurrentProgram (4);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Vibrato");
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    // Choosing a program loads its preset's values; Vibrato's mix is 1.0.
    EXPECT_NEAR (plainValue (processor, "mix"), 1.0f, 1.0e-6);

    for (int outside : { -1, 6 })
    {
        processor.setCurrentProgram (outside);
        EXPECT_EQ (processor.getCurrentProgram(), 4) << outside;
    }

    processor.changeProgramName (4, "Renamed");
    // The list is unchanged after the rename attempt.
    EXPECT_EQ (processor.presetManager.getPresetList(), factoryNames);

    for (const auto* name : { "vibrato", "Gone Preset" })
    {
        processor.presetManager.currentPresetName = name;
        EXPECT_EQ (processor.getCurrentProgram(), -1) << name;
    }
}

// A saved preset takes its sorted place and becomes current. Mellow lands at 3, between Lush and
// Shimmer, pushing Shimmer from 3 to 4.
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

    // Succeeds only if the command starts, finishes within 10 seconds and exits with 0.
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

        // The copy happens in another process, so nothing inside this processor learns of the
        // change except by reading the folder.
        ASSERT_TRUE (runElsewhere ({ "cp", lush, file }));
        EXPECT_EQ (processor.getNumPrograms(), 7) << round;
        EXPECT_EQ (processor.getProgramName (0), name) << round;
        // The new first entry pushes Lush from 2 to 3; after the removal it returns to 2.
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
    // The folder's time right after the first copy, used below to stamp the second change with it.
    const auto firstChange = std::filesystem::last_write_time (folder);
    // Listing here falls in the first change's tick.
    EXPECT_EQ (processor.getNumPrograms(), 7);

    // The second change, stamped with the first one's time as a tick's clock would.
    ASSERT_TRUE (lush.copyFileTo (userFolder().getChildFile ("Second.json")));
    std::filesystem::last_write_time (folder, firstChange);
    EXPECT_EQ (processor.getNumPrograms(), 8);
    // Sorted, the eight are Classic, Ensemble, First, Lush, Second, Shimmer, and so on, so Second
    // sits at 4.
    EXPECT_EQ (processor.getProgramName (4), "Second");
}

// Once the whole presets folder is gone, there is a single program with an empty name, and it is
// current. Choosing it leaves the name at "Default".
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

namespace
{
/** Counts what a processor tells its host and its editor about its preset. */
struct PresetNews : private juce::AudioProcessorListener, private juce::ChangeListener
{
    // Registers on the host side, as an AudioProcessorListener, and on the editor side, through
    // presetChangedByHost. The destructor removes both in the reverse order.
    explicit PresetNews (VChorusAudioProcessor& p) : processor (p)
    {
        processor.addListener (this);
        processor.presetChangedByHost.addChangeListener (this);
    }

    ~PresetNews() override
    {
        processor.presetChangedByHost.removeChangeListener (this);
        processor.removeListener (this);
    }

    /** Delivers what is pending for the editor, as the message loop would. */
    void deliver() { processor.presetChangedByHost.dispatchPendingMessages(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // The two flags are counted separately, so a notification must carry both to count for both.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        hostToldStateChanged += details.nonParameterStateChanged ? 1 : 0;
        hostToldProgramChanged += details.programChanged ? 1 : 0;
    }
    // Each callback counts as one notification to the editor.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++editorTold; }

    VChorusAudioProcessor& processor;
    int hostToldStateChanged = 0, hostToldProgramChanged = 0, editorTold = 0;
};
} // namespace

// A preset the host recalls (a state, a program) shows at once in an open editor, and a
// preset the editor's page makes current is news for the host: its session changed, and
// so did the current program. Neither hears of what it did itself.
TEST_F (HostPrograms, EachSideHearsOfThePresetTheOtherMadeCurrent)
{
    VChorusAudioProcessor processor { presetsFolder() };
    // A second processor, used only to produce a state that names Lush.
    VChorusAudioProcessor lush { presetsFolder() };
    lush.setCurrentProgram (2); // the list is sorted: Classic, Ensemble, Lush, ...
    ASSERT_EQ (lush.presetManager.currentPresetName, "Lush");
    const auto lushState = stateOf (lush);

    struct Case
    {
        const char* what;
        std::function<void()> act;
        int editorTold, hostTold;
    };
    // A host action tells the editor once and the host nothing. An out-of-range program tells
    // nobody. A change made by the editor tells the host once, as both a state change and a
    // program change, and tells the editor nothing.
    const Case cases[] {
        { "the host chooses a program", [&] { processor.setCurrentProgram (4); }, 1, 0 },
        { "the host restores a state", [&] { restore (processor, lushState); }, 1, 0 },
        { "the host chooses a program past the list", [&] { processor.setCurrentProgram (99); }, 0, 0 },
        { "the page made another preset current", [&] { processor.currentPresetChangedByEditor(); }, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new listener for each case, so every count starts at zero. The processor itself
        // carries over from case to case.
        PresetNews news (processor);
        c.act();
        // No message loop runs in the test, so pending change messages are delivered here before
        // the counts are read.
        news.deliver();
        EXPECT_EQ (news.editorTold, c.editorTold);
        EXPECT_EQ (news.hostToldStateChanged, c.hostTold);
        EXPECT_EQ (news.hostToldProgramChanged, c.hostTold);
    }
    // The last preset-changing action was the restore of Lush: program 99 is ignored and the
    // editor's notice loads nothing.
    EXPECT_EQ (processor.presetManager.currentPresetName, "Lush");
}
