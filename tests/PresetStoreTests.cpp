// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetTestHelpers.h"

using namespace testing_helpers;

namespace
{
const juce::StringArray factoryNames { "Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm" };

void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}
} // namespace

using FactoryBank = TempHomeTest;
using PresetStore = TempHomeTest;

TEST_F (FactoryBank, FirstStartWritesSixFilesAndSaysSo)
{
    StderrCapture capture;
    VChorusAudioProcessor processor { presetsFolder() };
    EXPECT_EQ (capture.take(), "[PresetManager] Factory presets initialized: 6\n");

    juce::StringArray written;
    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false))
        written.add (file.getFileName());
    written.sort (false);
    EXPECT_EQ (written, juce::StringArray ({ "Classic.json", "Ensemble.json", "Lush.json", "Shimmer.json", "Vibrato.json", "Warm.json" }));
    EXPECT_FALSE (userFolder().exists());
}

TEST (DefaultPresetsFolder, WithoutAFolderGivenPresetsLiveBelowTheHomeFolder)
{
    // The test run's home is a temporary folder of its own (see TestMain.cpp).
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (home.getFullPathName().contains ("vchorus-test-home")) << home.getFullPathName();
    const auto expected = home.getChildFile ("Library/V-Chorus/Presets");
    expected.deleteRecursively();

    VChorusAudioProcessor processor;
    EXPECT_EQ (processor.presetManager.getPresetsDirectory(), expected);
    EXPECT_TRUE (expected.getChildFile ("Factory/Lush.json").existsAsFile());
    expected.deleteRecursively();
}

TEST_F (FactoryBank, VibratoFileReadsExactly)
{
    VChorusAudioProcessor processor { presetsFolder() };
    EXPECT_EQ (factoryFolder().getChildFile ("Vibrato.json").loadFileAsString(),
               R"({"parameters": {"depth": 0.699999988079071, "drive": 0.0, "mix": 1.0, "rate": 0.833999991416931, "spread": 0.0, "tone": 0.5, "voices": 0.0, "width": 0.0}, "version": "1.0.0", "plugin": "V-Chorus", "factory": true})");
}

TEST_F (FactoryBank, EveryFileIsOneLineWithKeysAndIdsInOrder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    for (const auto& name : factoryNames)
    {
        const auto text = factoryFolder().getChildFile (name + ".json").loadFileAsString();
        EXPECT_FALSE (text.containsAnyOf ("\r\n")) << name;

        const auto json = juce::JSON::parse (text);
        const auto& keys = json.getDynamicObject()->getProperties();
        ASSERT_EQ (keys.size(), 4) << name;
        EXPECT_EQ (keys.getName (0).toString(), "parameters");
        EXPECT_EQ (keys.getName (1).toString(), "version");
        EXPECT_EQ (keys.getName (2).toString(), "plugin");
        EXPECT_EQ (keys.getName (3).toString(), "factory");
        EXPECT_TRUE ((bool) json["factory"]);

        juce::StringArray ids;
        for (const auto& entry : json["parameters"].getDynamicObject()->getProperties())
            ids.add (entry.name.toString());
        EXPECT_EQ (ids, juce::StringArray ({ "depth", "drive", "mix", "rate", "spread", "tone", "voices", "width" })) << name;
    }
}

TEST_F (FactoryBank, BankOnDiskIsLeftAloneWhileTheFolderHoldsAFile)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& factory)> change;
        bool rewritten;
        bool vibratoAfterwards;
    };

    const Case cases[] = {
        { "second start", [] (const juce::File&) {}, false, true },
        { "Warm deleted", [] (const juce::File& f) { f.getChildFile ("Warm.json").deleteFile(); }, false, true },
        { "only a hidden file left", [] (const juce::File& f) { f.deleteRecursively(); f.createDirectory(); f.getChildFile (".keep").create(); }, false, false },
        { "only an empty sub-folder left", [] (const juce::File& f) { f.deleteRecursively(); f.getChildFile ("empty").createDirectory(); }, true, true },
        { "folder removed", [] (const juce::File& f) { f.deleteRecursively(); }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presetsFolder().deleteRecursively();
        {
            VChorusAudioProcessor first { presetsFolder() };
        }
        c.change (factoryFolder());

        StderrCapture capture;
        VChorusAudioProcessor second { presetsFolder() };
        const auto output = capture.take();
        EXPECT_EQ (output == "[PresetManager] Factory presets initialized: 6\n", c.rewritten) << output;
        EXPECT_EQ (factoryFolder().getChildFile ("Vibrato.json").existsAsFile(), c.vibratoAfterwards);
    }
}

TEST_F (FactoryBank, DeletedFactoryPresetStaysGone)
{
    {
        VChorusAudioProcessor first { presetsFolder() };
    }
    factoryFolder().getChildFile ("Warm.json").deleteFile();

    VChorusAudioProcessor processor { presetsFolder() };
    EXPECT_FALSE (processor.presetManager.getPresetList().contains ("Warm"));

    StderrCapture capture;
    EXPECT_FALSE (processor.presetManager.loadPreset ("Warm"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset not found: Warm\n");
}

TEST_F (FactoryBank, LoadingClassicSetsItsValues)
{
    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.loadPreset ("Classic"));
    EXPECT_EQ (processor.presetManager.currentPresetName, "Classic");

    struct Expected { const char* id; float value; };
    const Expected expected[] = { { "rate", 0.5f }, { "depth", 0.4f }, { "voices", 2.0f }, { "spread", 0.3f }, { "width", 0.7f }, { "tone", 0.0f }, { "mix", 0.5f }, { "drive", 0.2f } };
    for (const auto& e : expected)
        EXPECT_NEAR (plainValue (processor, e.id), e.value, 1.0e-6) << e.id;
}

TEST_F (PresetStore, ListsFactoryAndUserPresetsTogetherIgnoringCase)
{
    VChorusAudioProcessor processor { presetsFolder() };
    writeFile (userFolder().getChildFile ("bright.json"), "{}");
    writeFile (userFolder().getChildFile ("Zen.json"), "{}");

    EXPECT_EQ (processor.presetManager.getPresetList(),
               juce::StringArray ({ "bright", "Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm", "Zen" }));
}

TEST_F (PresetStore, ListIsEmptyWithoutFolders)
{
    VChorusAudioProcessor processor { presetsFolder() };
    presetsFolder().deleteRecursively();
    auto& store = processor.presetManager;

    EXPECT_TRUE (store.getPresetList().isEmpty());
    EXPECT_FALSE (store.isFactoryPreset ("Classic"));

    StderrCapture capture;
    EXPECT_FALSE (store.loadPreset ("Classic"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset not found: Classic\n");
    EXPECT_FALSE (presetsFolder().exists());
}

TEST_F (PresetStore, OnlyJsonFilesDirectlyInsideTheFoldersCount)
{
    VChorusAudioProcessor processor { presetsFolder() };
    writeFile (userFolder().getChildFile ("notes.txt"), "{}");
    writeFile (userFolder().getChildFile ("Upper.JSON"), "{}");
    writeFile (userFolder().getChildFile ("nested/Inner.json"), "{}");
    writeFile (factoryFolder().getChildFile ("deeper/Other.json"), "{}");
    writeFile (userFolder().getChildFile (".hidden.json"), "{}");

    const auto list = processor.presetManager.getPresetList();
    EXPECT_TRUE (list.contains ("Upper"));
    for (auto absent : { "notes", "nested", "Inner", "Other", "deeper", ".hidden" })
        EXPECT_FALSE (list.contains (absent)) << absent;
    EXPECT_EQ (list.size(), 7);
}

TEST_F (PresetStore, FactoryFileShadowsUserFileOfTheSameName)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& store = processor.presetManager;
    writeFile (userFolder().getChildFile ("Lush.json"), R"({"parameters": {"mix": 0.0}})");

    const auto list = store.getPresetList();
    EXPECT_EQ (std::count (list.begin(), list.end(), juce::String ("Lush")), 1);
    ASSERT_TRUE (store.loadPreset ("Lush"));
    EXPECT_NEAR (plainValue (processor, "mix"), 0.6f, 1.0e-6);

    StderrCapture capture;
    EXPECT_FALSE (store.savePreset ("Lush"));
    EXPECT_EQ (capture.take(), "[PresetManager] Cannot overwrite factory preset: Lush\n");
    EXPECT_EQ (userFolder().getChildFile ("Lush.json").loadFileAsString(), R"({"parameters": {"mix": 0.0}})");
}

TEST_F (PresetStore, AppliesDocumentsAsTheParametersAllow)
{
    struct Case
    {
        const char* name;
        const char* json;
        bool applies;
        const char* id;
        float expected; // the parameter's plain value afterwards
    };

    // Defaults: rate 1.0, voices 4, mix 0.5.
    const Case cases[] = {
        { "empty object changes nothing", "{}", true, "rate", 1.0f },
        { "no parameters key changes nothing", R"({"version": "1.0.0"})", true, "mix", 0.5f },
        { "value above range clamps", R"({"parameters": {"rate": 2.0}})", true, "rate", 5.0f },
        { "huge number clamps", R"({"parameters": {"rate": 1e300}})", true, "rate", 5.0f },
        { "negative value clamps", R"({"parameters": {"mix": -3}})", true, "mix", 0.0f },
        { "ID in another case is ignored", R"({"parameters": {"Rate": 0.0}})", true, "rate", 1.0f },
        { "unmentioned parameter keeps its value", R"({"parameters": {"mix": 1.0}})", true, "voices", 4.0f },
        { "text converts as a number", R"({"parameters": {"mix": "0.25"}})", true, "mix", 0.25f },
        { "text that is no number reads as zero", R"({"parameters": {"mix": "loud"}})", true, "mix", 0.0f },
        { "true reads as one", R"({"parameters": {"mix": true}})", true, "mix", 1.0f },
        { "text that reads as NaN is skipped", R"({"parameters": {"mix": "nan"}})", true, "mix", 0.5f },
        { "parameters not an object", R"({"parameters": [0.1, 0.2]})", true, "mix", 0.5f },
        { "array", "[1, 2, 3]", false, "mix", 0.5f },
        { "number", "42", false, "mix", 0.5f },
        { "not JSON", "this is not json", false, "mix", 0.5f },
        { "empty text", "", false, "mix", 0.5f },
    };

    for (const auto& c : cases)
    {
        VChorusAudioProcessor processor { presetsFolder() };
        EXPECT_EQ (processor.presetManager.applyPresetJson (juce::JSON::parse (c.json)), c.applies) << c.name;
        EXPECT_NEAR (plainValue (processor, c.id), c.expected, 1.0e-6) << c.name;
        EXPECT_EQ (processor.presetManager.currentPresetName, "Default") << c.name;
    }
}

TEST_F (PresetStore, FilesThatAreNotPresetsFailQuietlyAndChangeNothing)
{
    struct Case { const char* name; juce::MemoryBlock content; };
    const char binary[] = { '\x00', '\xff', '\x7b', '\x10', '\x80', '\x00', '\x22' };
    const Case cases[] = {
        { "empty", {} },
        { "not JSON", juce::MemoryBlock ("mix = 1", 7) },
        { "binary", juce::MemoryBlock (binary, sizeof (binary)) },
        { "an array", juce::MemoryBlock ("[0.5]", 5) },
    };

    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.loadPreset ("Vibrato"));

    for (const auto& c : cases)
    {
        userFolder().createDirectory();
        const auto broken = userFolder().getChildFile ("Broken.json");
        broken.deleteFile();
        ASSERT_TRUE (broken.create());
        ASSERT_TRUE (broken.appendData (c.content.getData(), c.content.getSize()));

        StderrCapture capture;
        EXPECT_FALSE (processor.presetManager.loadPreset ("Broken")) << c.name;
        EXPECT_EQ (capture.take(), "") << c.name;
        EXPECT_EQ (processor.presetManager.currentPresetName, "Vibrato") << c.name;
        EXPECT_NEAR (plainValue (processor, "mix"), 1.0f, 1.0e-6) << c.name;
    }
}

TEST_F (PresetStore, LoadingAnEmptyObjectMakesItsNameCurrent)
{
    VChorusAudioProcessor processor { presetsFolder() };
    writeFile (userFolder().getChildFile ("Blank.json"), "{}");

    StderrCapture capture;
    EXPECT_TRUE (processor.presetManager.loadPreset ("Blank"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset loaded: Blank\n");
    EXPECT_EQ (processor.presetManager.currentPresetName, "Blank");
}

TEST_F (PresetStore, SavingWritesOneLineInParameterOrder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    setPlainValue (processor, "rate", 0.5f);
    setPlainValue (processor, "voices", 8.0f);

    StderrCapture capture;
    ASSERT_TRUE (processor.presetManager.savePreset ("Mine"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset saved: Mine\n");
    EXPECT_EQ (processor.presetManager.currentPresetName, "Mine");

    const auto file = userFolder().getChildFile ("Mine.json");
    const auto text = file.loadFileAsString();
    const auto normalised = [&] (const char* id) { return juce::JSON::toString ((double) processor.parameters.getParameter (id)->getValue()); };
    EXPECT_EQ (text, "{\"parameters\": {\"rate\": " + normalised ("rate") + ", \"depth\": 0.5, \"voices\": 1.0, \"spread\": 0.0, \"width\": 0.699999988079071, \"tone\": 0.5, \"mix\": 0.5, \"drive\": "
                         + normalised ("drive") + "}, \"version\": \"1.0.0\", \"plugin\": \"V-Chorus\"}");

    ASSERT_TRUE (processor.presetManager.savePreset ("Mine"));
    EXPECT_EQ (file.loadFileAsString(), text);

    // What was saved loads back.
    VChorusAudioProcessor other { presetsFolder() };
    ASSERT_TRUE (other.presetManager.loadPreset ("Mine"));
    EXPECT_NEAR (plainValue (other, "rate"), 0.5f, 1.0e-6);
    EXPECT_NEAR (plainValue (other, "voices"), 8.0f, 1.0e-6);
}

TEST_F (PresetStore, FailedSaveKeepsThePreviousFileAndName)
{
    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.savePreset ("Keep"));
    const auto previous = userFolder().getChildFile ("Keep.json").loadFileAsString();

    // The file's place is taken by a folder that is not empty: the write cannot land.
    ASSERT_TRUE (userFolder().getChildFile ("Blocked.json/inside").create());
    setPlainValue (processor, "mix", 1.0f);
    EXPECT_FALSE (processor.presetManager.savePreset ("Blocked"));
    EXPECT_EQ (processor.presetManager.currentPresetName, "Keep");

    // The user folder is a file: nothing can be written at all.
    userFolder().deleteRecursively();
    ASSERT_TRUE (userFolder().replaceWithText ("not a folder"));
    EXPECT_FALSE (processor.presetManager.savePreset ("Keep"));
    EXPECT_EQ (processor.presetManager.currentPresetName, "Keep");
    EXPECT_EQ (userFolder().loadFileAsString(), "not a folder");
    EXPECT_FALSE (previous.isEmpty());
}

TEST_F (PresetStore, NamesThatWouldLeaveTheFolderAreRefused)
{
    const juce::String names[] = { "../escape", "../../Library/x", "sub/name", "back\\slash", "/tmp/absolute", "..", ".", ".hidden", "tab\tname", juce::String ("bell") + juce::String::charToString (7) };

    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.loadPreset ("Classic"));
    writeFile (home.getChildFile ("escape.json"), R"({"parameters": {"mix": 0.0}})");
    const auto before = filesUnderHome();

    for (const auto& name : names)
    {
        StderrCapture capture;
        EXPECT_FALSE (processor.presetManager.savePreset (name)) << name;
        EXPECT_FALSE (processor.presetManager.loadPreset (name)) << name;
        EXPECT_FALSE (processor.presetManager.isFactoryPreset (name)) << name;
        const auto expectedLine = "[PresetManager] Invalid preset name: " + name + "\n";
        EXPECT_EQ (capture.take(), (expectedLine + expectedLine).toStdString()) << name;
    }

    EXPECT_EQ (filesUnderHome(), before);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Classic");
    EXPECT_NEAR (plainValue (processor, "mix"), 0.5f, 1.0e-6);
}

TEST_F (PresetStore, EmptyNameIsRefusedSilently)
{
    VChorusAudioProcessor processor { presetsFolder() };
    StderrCapture capture;
    EXPECT_FALSE (processor.presetManager.savePreset ({}));
    EXPECT_FALSE (processor.presetManager.loadPreset ({}));
    EXPECT_EQ (capture.take(), "");
}

TEST_F (PresetStore, NonAsciiNamesAreOrdinaryNames)
{
    const juce::String names[] = { juce::CharPointer_UTF8 ("Caf\xc3\xa9"), juce::CharPointer_UTF8 ("\xc3\x9c" "ber Chorus"), juce::CharPointer_UTF8 ("\xe5\x90\x88\xe5\x94\xb1") };

    VChorusAudioProcessor processor { presetsFolder() };
    for (const auto& name : names)
    {
        setPlainValue (processor, "depth", 0.25f);
        ASSERT_TRUE (processor.presetManager.savePreset (name)) << name;
        EXPECT_TRUE (userFolder().getChildFile (name + ".json").existsAsFile()) << name;
    }

    const auto list = processor.presetManager.getPresetList();
    auto sorted = list;
    sorted.sort (true);
    EXPECT_EQ (list, sorted);

    for (const auto& name : names)
    {
        EXPECT_TRUE (list.contains (name)) << name;
        setPlainValue (processor, "depth", 0.9f);
        ASSERT_TRUE (processor.presetManager.loadPreset (name)) << name;
        EXPECT_NEAR (plainValue (processor, "depth"), 0.25f, 1.0e-6) << name;
        EXPECT_EQ (processor.presetManager.currentPresetName, name);
    }
}
