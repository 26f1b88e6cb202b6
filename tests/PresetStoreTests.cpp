// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/PresetBridge.h"
#include "PresetTestHelpers.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
 #include <linux/capability.h>
 #include <linux/securebits.h>
 #include <sys/prctl.h>
 #include <sys/syscall.h>
#endif

using namespace testing_helpers;

namespace
{
// The six names the factory bank writes, in alphabetical order.
const juce::StringArray factoryNames { "Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm" };

// Creates the parent folders first. The ASSERT_TRUE inside this void helper ends only the helper,
// not the calling test.
void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

/** Root reads any file and searches any folder whatever their modes, through two
    capabilities. While this lives, the calling thread works without them, as any other
    user does. Linux keeps capabilities per thread, so the rest of the run keeps them, and
    they stay in the permitted set, so they are raised again afterwards. For a user who
    never had them this changes nothing. */
class WithoutPermissionOverride
{
public:
    // Reads the thread's capability sets. Only when CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH is
    // effective does it set SECBIT_NO_SETUID_FIXUP and then clear those two from the effective
    // set. Each step that fails returns early with its flag still false, so the destructor undoes
    // only what was actually done.
    WithoutPermissionOverride()
    {
       #if defined(__linux__)
        // capget fills saved with the calling thread's sets, because the header's pid is 0.
        if (syscall (SYS_capget, &header, saved) != 0)
            return;

        // CAP_TO_INDEX picks the 32-bit word that holds a capability, and CAP_TO_MASK picks its
        // bit within that word.
        const auto holds = [this] (int capability) { return (saved[CAP_TO_INDEX (capability)].effective & CAP_TO_MASK (capability)) != 0; };
        if (! holds (CAP_DAC_OVERRIDE) && ! holds (CAP_DAC_READ_SEARCH))
            return;

        // access(2), which JUCE's File::exists uses, lends a thread whose real user is root
        // its permitted set again, unless the thread turns that fix-up off.
        previousSecureBits = prctl (PR_GET_SECUREBITS);
        // ORs the fix-up bit onto the current secure bits, so any bits already set are kept.
        if (previousSecureBits < 0 || prctl (PR_SET_SECUREBITS, (unsigned long) previousSecureBits | SECBIT_NO_SETUID_FIXUP) != 0)
            return;
        secureBitsChanged = true;

        // A copy of the saved sets with only the effective bits of the two capabilities cleared.
        // Permitted and inheritable sets are untouched, so the saved sets can be restored later
        // without privilege.
        __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3] {};
        std::copy (std::begin (saved), std::end (saved), std::begin (reduced));
        for (const auto capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            reduced[CAP_TO_INDEX (capability)].effective &= ~CAP_TO_MASK (capability);
        // When capset fails, the flag stays false and the thread keeps its override.
        capabilitiesDropped = syscall (SYS_capset, &header, reduced) == 0;
       #endif
    }

    // Undoes the steps in reverse order: the capabilities first, then the secure bits.
    ~WithoutPermissionOverride()
    {
       #if defined(__linux__)
        if (capabilitiesDropped)
            syscall (SYS_capset, &header, saved);
        if (secureBitsChanged)
            prctl (PR_SET_SECUREBITS, (unsigned long) previousSecureBits);
       #endif
    }

    WithoutPermissionOverride (const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator= (const WithoutPermissionOverride&) = delete;

private:
   #if defined(__linux__)
    // Version 3 header; pid 0 selects the calling thread.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // Version 3 uses _LINUX_CAPABILITY_U32S_3 words of capability bits, each with its own
    // effective, permitted and inheritable masks.
    __user_cap_data_struct saved[_LINUX_CAPABILITY_U32S_3] {};
    int previousSecureBits = 0;
    bool secureBitsChanged = false, capabilitiesDropped = false;
   #endif
};

/** Takes every permission off a file or folder, and gives its mode back afterwards. */
class WithoutPermissions
{
public:
    // chmod to 0 runs only after stat succeeds, and the old mode is recorded only when chmod
    // succeeds. The destructor therefore restores a mode only where one was taken away.
    explicit WithoutPermissions (const juce::File& file)
        : path (file.getFullPathName().toStdString())
    {
        struct stat status {};
        if (stat (path.c_str(), &status) == 0 && chmod (path.c_str(), 0) == 0)
            previousMode = status.st_mode & 07777;
    }

    ~WithoutPermissions()
    {
        if (previousMode.has_value())
            chmod (path.c_str(), *previousMode);
    }

    WithoutPermissions (const WithoutPermissions&) = delete;
    WithoutPermissions& operator= (const WithoutPermissions&) = delete;

private:
    std::string path;
    // Empty when stat or chmod failed, which tells the destructor to leave the mode alone.
    std::optional<mode_t> previousMode;
};
} // namespace

using FactoryBank = TempHomeTest;
using PresetStore = TempHomeTest;

TEST_F (FactoryBank, FirstStartWritesSixFilesAndSaysSo)
{
    StderrCapture capture;
    VChorusAudioProcessor processor { presetsFolder() };
    // Constructing with an empty presets folder writes the bank and prints a single line.
    EXPECT_EQ (capture.take(), "[PresetManager] Factory presets initialized: 6\n");

    juce::StringArray written;
    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false))
        written.add (file.getFileName());
    // Directory listing order is not fixed, so the names are sorted before comparing.
    written.sort (false);
    EXPECT_EQ (written, juce::StringArray ({ "Classic.json", "Ensemble.json", "Lush.json", "Shimmer.json", "Vibrato.json", "Warm.json" }));
    // The user folder is not created until something is saved.
    EXPECT_FALSE (userFolder().exists());
}

/** For its lifetime, the environment's home and data folders are the test's own. */
class ScopedUserFolders
{
public:
    // Records HOME and XDG_DATA_HOME only if they are set. It then points HOME at the test's
    // folder and either sets XDG_DATA_HOME or removes it, depending on whether dataHome is null.
    ScopedUserFolders (const juce::File& home, const char* dataHome)
    {
        for (const auto* name : { "HOME", "XDG_DATA_HOME" })
            if (const auto* value = std::getenv (name))
                saved[name] = value;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        if (dataHome != nullptr)
            setenv ("XDG_DATA_HOME", dataHome, 1);
        else
            unsetenv ("XDG_DATA_HOME");
    }

    // A variable recorded in saved gets its old value back; any other is unset, as it was before.
    ~ScopedUserFolders()
    {
        for (const auto* name : { "HOME", "XDG_DATA_HOME" })
        {
            if (const auto it = saved.find (name); it != saved.end())
                setenv (name, it->second.c_str(), 1);
            else
                unsetenv (name);
        }
    }

private:
    std::map<std::string, std::string> saved;
};

using DefaultPresetsFolder = TempHomeTest;

// Without a folder given, presets live where the platform keeps a user's data: on Linux
// the XDG data folder, which $XDG_DATA_HOME names when it is an absolute path.
TEST_F (DefaultPresetsFolder, WithoutAFolderGivenPresetsLiveInTheUsersDataFolder)
{
    // An absolute path inside the test's home, so whatever the case writes stays in the temporary
    // folder.
    const auto absolute = home.getChildFile ("elsewhere/data").getFullPathName().toStdString();
    struct Case
    {
        const char* dataHome;
        juce::String expected; // below the home folder
    };
    const Case cases[] {
        { nullptr, ".local/share/V-Chorus/Presets" },
        { absolute.c_str(), "elsewhere/data/V-Chorus/Presets" },
        { "relative/data", ".local/share/V-Chorus/Presets" }, // ignored, as the XDG specification says
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dataHome != nullptr ? c.dataHome : "(unset)");
        const ScopedUserFolders folders (home, c.dataHome);
        const auto expected = home.getChildFile (c.expected);

        // No folder is passed, so the processor picks its presets folder from the environment set
        // just above.
        VChorusAudioProcessor processor;
        EXPECT_EQ (processor.presetManager.getPresetsDirectory(), expected);
        EXPECT_TRUE (expected.getChildFile ("Factory/Lush.json").existsAsFile());
        EXPECT_FALSE (home.getChildFile ("Library").exists());
        // Removed so that the next case does not start with a bank already on disk.
        expected.deleteRecursively();
    }
}

/** The presets an earlier version kept on Linux, below ~/Library. */
struct EarlierPresets : TempHomeTest
{
    juce::File earlier() const { return home.getChildFile ("Library/V-Chorus/Presets"); }
    juce::File current() const { return home.getChildFile (".local/share/V-Chorus/Presets"); }
    static juce::String savedText (const juce::File& file) { return file.loadFileAsString(); }

    /** An earlier version's folders: its factory bank and a user preset of each name. */
    void writeEarlier (const juce::StringArray& userPresets)
    {
        {
            // A processor given the earlier folder writes its factory bank there and saves each
            // user preset. It is destroyed at the end of the block, before the files are read.
            VChorusAudioProcessor writer { earlier() };
            for (const auto& name : userPresets)
            {
                // Each name gets its own rate of 0.5 + 0.25 × its index: the first name 0.5 Hz,
                // the second 0.75 Hz.
                setPlainValue (writer, "rate", 0.5f + 0.25f * (float) userPresets.indexOf (name));
                ASSERT_TRUE (writer.presetManager.savePreset (name));
            }
        }
        for (const auto& name : userPresets)
            earlierTexts[name] = savedText (earlier().getChildFile ("User/" + name + ".json"));
    }

    std::map<juce::String, juce::String> earlierTexts;
};

// A user who saved presets with an earlier version finds them all after updating: moved,
// byte for byte, into the user folder; a name taken there already keeps both presets,
// the earlier one numbered. What is left of the earlier folders is ours alone and goes.
TEST_F (EarlierPresets, AreMovedIntoTheUserFolderAndNoneIsLost)
{
    // HOME is the test's folder and XDG_DATA_HOME is unset, so the data folder is ~/.local/share.
    const ScopedUserFolders folders (home, nullptr);
    writeEarlier ({ "Warm Pad", "Mine" });
    ASSERT_TRUE (current().getChildFile ("User").createDirectory());
    // "Mine" and "Mine (2)" are both taken in the new folder, so the moved Mine must become "Mine
    // (3)".
    ASSERT_TRUE (current().getChildFile ("User/Mine.json").replaceWithText ("{\"parameters\":{\"mix\":0.25}}"));
    ASSERT_TRUE (current().getChildFile ("User/Mine (2).json").replaceWithText ("{\"parameters\":{\"mix\":0.75}}"));

    StderrCapture capture;
    // A processor constructed without a folder performs the move.
    VChorusAudioProcessor processor;
    const auto lines = capture.take();

    const auto user = current().getChildFile ("User");
    EXPECT_EQ (savedText (user.getChildFile ("Warm Pad.json")), earlierTexts["Warm Pad"]);
    EXPECT_EQ (savedText (user.getChildFile ("Mine (3).json")), earlierTexts["Mine"]);
    EXPECT_EQ (savedText (user.getChildFile ("Mine.json")), "{\"parameters\":{\"mix\":0.25}}");
    EXPECT_EQ (savedText (user.getChildFile ("Mine (2).json")), "{\"parameters\":{\"mix\":0.75}}");
    EXPECT_NE (lines.find ("[PresetManager] Preset moved from " + earlier().getChildFile ("User").getFullPathName().toStdString() + ": Mine (now Mine (3))\n"),
               std::string::npos) << lines;

    const auto list = processor.presetManager.getPresetList();
    for (const auto* name : { "Warm Pad", "Mine", "Mine (2)", "Mine (3)", "Lush" })
        EXPECT_TRUE (list.contains (name)) << name;
    ASSERT_TRUE (processor.presetManager.loadPreset ("Mine (3)"));
    // "Mine" was the second name and was saved at 0.75 Hz, so reading that rate shows that "Mine
    // (3)" holds the earlier file.
    EXPECT_NEAR (plainValue (processor, "rate"), 0.75f, 1.0e-6);

    EXPECT_FALSE (home.getChildFile ("Library").exists()) << "the earlier folders are left behind";
}

// An earlier version that never saved a preset left only its factory bank there, with no
// user folder: after updating, no ~/Library is left in the home.
TEST_F (EarlierPresets, AFactoryBankAloneGoes)
{
    const ScopedUserFolders folders (home, nullptr);
    writeEarlier ({});
    // Removing the earlier User folder leaves only the factory bank below ~/Library.
    ASSERT_TRUE (earlier().getChildFile ("User").deleteRecursively());
    ASSERT_TRUE (earlier().getChildFile ("Factory/Lush.json").existsAsFile());

    VChorusAudioProcessor processor;

    EXPECT_FALSE (home.getChildFile ("Library").exists()) << "the earlier factory bank is left behind";
    EXPECT_TRUE (current().getChildFile ("Factory/Lush.json").existsAsFile());
}

// Only what is ours goes: a ~/Library the user keeps other things in stays, and so does
// anything not ours in the earlier folders.
TEST_F (EarlierPresets, LeaveWhatIsNotOursWhereItIs)
{
    const ScopedUserFolders folders (home, nullptr);
    writeEarlier ({ "Mine" });
    // A folder and files the plug-in never wrote: one elsewhere in ~/Library and two inside the
    // earlier folders.
    ASSERT_TRUE (home.getChildFile ("Library/Other/notes.txt").create());
    ASSERT_TRUE (earlier().getChildFile ("Factory/Shared.json").replaceWithText ("{}"));
    ASSERT_TRUE (earlier().getChildFile ("User/readme.txt").replaceWithText ("mine"));

    VChorusAudioProcessor processor;

    EXPECT_EQ (savedText (current().getChildFile ("User/Mine.json")), earlierTexts["Mine"]);
    EXPECT_TRUE (home.getChildFile ("Library/Other/notes.txt").existsAsFile());
    EXPECT_TRUE (earlier().getChildFile ("User/readme.txt").existsAsFile());
    EXPECT_TRUE (earlier().getChildFile ("Factory/Shared.json").existsAsFile());
}

// An earlier folder the user cannot read is left as it is, with one line that says so;
// the presets in the data folder work as ever. (Root reads anything; the test drops that
// privilege for its own thread, as the unreadable-folder tests below do.)
TEST_F (EarlierPresets, AnUnreadableEarlierFolderIsLeftAsItIs)
{
    const ScopedUserFolders folders (home, nullptr);
    writeEarlier ({ "Mine" });
    const auto earlierUser = earlier().getChildFile ("User");

    std::string lines;
    {
        // The two guards end in reverse order at the end of the block: the folder's mode comes
        // back first, then the thread's capabilities.
        const WithoutPermissionOverride likeAnyUser;
        const WithoutPermissions unreadable (earlierUser);
        // The read must really fail. Otherwise the thread still reads through its privilege and
        // the test would prove nothing.
        ASSERT_FALSE (std::ifstream (earlierUser.getChildFile ("Mine.json").getFullPathName().toStdString()).is_open());

        StderrCapture capture;
        VChorusAudioProcessor processor;
        lines = capture.take();
        EXPECT_TRUE (processor.presetManager.getPresetList().contains ("Lush"));
        // Saving still works, because only the earlier folder is locked.
        EXPECT_TRUE (processor.presetManager.savePreset ("New"));
    }

    // Checked after the block, when the folder's mode has been restored, so the earlier file can
    // be read and compared.
    EXPECT_NE (lines.find ("[PresetManager] Cannot read the earlier presets folder: " + earlierUser.getFullPathName().toStdString() + "\n"), std::string::npos) << lines;
    EXPECT_EQ (savedText (earlierUser.getChildFile ("Mine.json")), earlierTexts["Mine"]);
    EXPECT_TRUE (current().getChildFile ("User/New.json").existsAsFile());
}

TEST_F (FactoryBank, VibratoFileReadsExactly)
{
    VChorusAudioProcessor processor { presetsFolder() };
    // The whole file is one line. Parameter values are normalised and widened to double, with IDs
    // in alphabetical order, followed by version, plugin and factory.
    EXPECT_EQ (factoryFolder().getChildFile ("Vibrato.json").loadFileAsString(),
               R"({"parameters": {"depth": 0.699999988079071, "drive": 0.0, "mix": 1.0, "rate": 0.833999991416931, "spread": 0.0, "tone": 0.5, "voices": 0.0, "width": 0.0}, "version": "1.0.0", "plugin": "V-Chorus", "factory": true})");
}

// Checks every factory file for a single line, four top-level keys in a fixed order, the factory
// flag set, and eight parameter IDs in alphabetical order.
TEST_F (FactoryBank, EveryFileIsOneLineWithKeysAndIdsInOrder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    for (const auto& name : factoryNames)
    {
        const auto text = factoryFolder().getChildFile (name + ".json").loadFileAsString();
        EXPECT_FALSE (text.containsAnyOf ("\r\n")) << name;

        const auto json = juce::JSON::parse (text);
        // JUCE's parser keeps the keys in file order, so indexes 0 to 3 here follow the file's
        // text.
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

    // The bank is rewritten only when the factory folder holds no file. A deleted preset is not
    // restored, and a lone hidden file is enough to prevent a rewrite, while an empty sub-folder
    // is not.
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
        // Each case starts from an empty presets folder.
        presetsFolder().deleteRecursively();
        {
            // The first processor writes the bank and is destroyed at the end of the block, before
            // the case changes anything.
            VChorusAudioProcessor first { presetsFolder() };
        }
        c.change (factoryFolder());

        StderrCapture capture;
        VChorusAudioProcessor second { presetsFolder() };
        const auto output = capture.take();
        // The line appears exactly when the bank was written again.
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
    // The deleted factory preset is neither listed nor loadable.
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
    // Classic's plain values after the load.
    const Expected expected[] = { { "rate", 0.5f }, { "depth", 0.4f }, { "voices", 2.0f }, { "spread", 0.3f }, { "width", 0.7f }, { "tone", 0.0f }, { "mix", 0.5f }, { "drive", 0.2f } };
    for (const auto& e : expected)
        EXPECT_NEAR (plainValue (processor, e.id), e.value, 1.0e-6) << e.id;
}

// A host hears a loaded preset as it hears a user's edit: each value that changes is a
// gesture of its own, begun and ended around it; a value that stays is not touched.
TEST_F (PresetStore, EachValueAPresetChangesIsAGesture)
{
    // What each parameter (by index) heard, in order.
    struct Heard : juce::AudioProcessorListener
    {
        // Records each event under the parameter's index, in the order the events arrive.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events[index].push_back ("value"); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events[index].push_back ("begin"); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events[index].push_back ("end"); }
        // Required by the listener interface; processor-wide changes are not part of this test.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, std::vector<std::string>> events;
    };

    VChorusAudioProcessor processor { presetsFolder() };
    Heard heard;
    processor.addListener (&heard);
    ASSERT_TRUE (processor.presetManager.loadPreset ("Classic"));

    // Classic differs from the defaults but in width (0.7), tone (0) and mix (0.5).
    const std::vector<std::string> gesture { "begin", "value", "end" };
    std::map<int, std::vector<std::string>> expected;
    // Only the five parameters whose value changes get a begin, value, end sequence. Width, tone
    // and mix already hold Classic's values and hear nothing.
    for (const auto index : { 0, 1, 2, 3, 7 }) // rate, depth, voices, spread, drive
        expected[index] = gesture;
    EXPECT_EQ (heard.events, expected);

    heard.events.clear();
    ASSERT_TRUE (processor.presetManager.loadPreset ("Classic"));
    // The message after << is built only when the check fails, that is when events is not empty,
    // so begin() is valid there.
    EXPECT_TRUE (heard.events.empty()) << "loading the same preset again touched parameter " << heard.events.begin()->first;
    processor.removeListener (&heard);
}

TEST_F (PresetStore, ListsFactoryAndUserPresetsTogetherIgnoringCase)
{
    VChorusAudioProcessor processor { presetsFolder() };
    writeFile (userFolder().getChildFile ("bright.json"), "{}");
    writeFile (userFolder().getChildFile ("Zen.json"), "{}");

    // The list merges both folders in case-insensitive order, so "bright" comes first.
    EXPECT_EQ (processor.presetManager.getPresetList(),
               juce::StringArray ({ "bright", "Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm", "Zen" }));
}

TEST_F (PresetStore, ListIsEmptyWithoutFolders)
{
    VChorusAudioProcessor processor { presetsFolder() };
    // The folders are removed after construction, so no bank exists when the calls below run.
    presetsFolder().deleteRecursively();
    auto& store = processor.presetManager;

    EXPECT_TRUE (store.getPresetList().isEmpty());
    EXPECT_FALSE (store.isFactoryPreset ("Classic"));

    StderrCapture capture;
    EXPECT_FALSE (store.loadPreset ("Classic"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset not found: Classic\n");
    // A failed load does not create the folder again.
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
    // Only .json files directly inside the folders count, with the extension matched whatever its
    // case, and hidden names are skipped. That gives 6 factory presets plus Upper, 7 in all.
    EXPECT_EQ (list.size(), 7);
}

TEST_F (PresetStore, FactoryFileShadowsUserFileOfTheSameName)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& store = processor.presetManager;
    writeFile (userFolder().getChildFile ("Lush.json"), R"({"parameters": {"mix": 0.0}})");

    // The user file named Lush sets mix to 0, but the factory file wins: loading gives the factory
    // preset's mix of 0.6.
    const auto list = store.getPresetList();
    EXPECT_EQ (std::count (list.begin(), list.end(), juce::String ("Lush")), 1);
    ASSERT_TRUE (store.loadPreset ("Lush"));
    EXPECT_NEAR (plainValue (processor, "mix"), 0.6f, 1.0e-6);

    StderrCapture capture;
    EXPECT_FALSE (store.savePreset ("Lush"));
    EXPECT_EQ (capture.take(), "[PresetManager] Cannot overwrite factory preset: Lush\n");
    // The refused save leaves the user file's text as it was.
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
        // A new processor for each case, so every case starts from the defaults.
        VChorusAudioProcessor processor { presetsFolder() };
        EXPECT_EQ (processor.presetManager.applyPresetJson (juce::JSON::parse (c.json)), c.applies) << c.name;
        EXPECT_NEAR (plainValue (processor, c.id), c.expected, 1.0e-6) << c.name;
        // Applying a document never changes the current name.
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
    // Vibrato sets mix to 1.0. The checks below show that a failed load leaves that value and
    // Vibrato's name in place.
    ASSERT_TRUE (processor.presetManager.loadPreset ("Vibrato"));

    for (const auto& c : cases)
    {
        userFolder().createDirectory();
        const auto broken = userFolder().getChildFile ("Broken.json");
        // Deleting the file and appending gives each case exactly its own bytes; the empty case
        // leaves the zero-byte file that create makes.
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
    // An empty object is a valid preset: it loads, prints its line and becomes current.
    EXPECT_TRUE (processor.presetManager.loadPreset ("Blank"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset loaded: Blank\n");
    EXPECT_EQ (processor.presetManager.currentPresetName, "Blank");
}

TEST_F (PresetStore, SavingWritesOneLineInParameterOrder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    setPlainValue (processor, "rate", 0.5f);
    // Rate 0.5 Hz and voices 8, so the saved normalised values are about 0.4320 for rate and 1.0
    // for voices.
    setPlainValue (processor, "voices", 8.0f);

    StderrCapture capture;
    ASSERT_TRUE (processor.presetManager.savePreset ("Mine"));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset saved: Mine\n");
    EXPECT_EQ (processor.presetManager.currentPresetName, "Mine");

    const auto file = userFolder().getChildFile ("Mine.json");
    const auto text = file.loadFileAsString();
    // Values are stored normalised, floats widened to double. Rate's is worked out by hand,
    // ((0.5 - 0.05) / 4.95)^0.35 = 0.43202866; it and drive's (0.3) land within a float's
    // rounding of their figures, so those two are read as numbers and the rest as text.
    const auto numberAfter = [&] (const char* id)
    { return text.fromFirstOccurrenceOf ("\"" + juce::String (id) + "\": ", false, false).initialSectionContainingOnly ("0123456789.e-"); };
    // Takes the characters after "id": that can form a number. The rest of the text is compared
    // exactly, with these two numbers replaced by R and D.
    const auto rate = numberAfter ("rate"), drive = numberAfter ("drive");
    EXPECT_NEAR (rate.getDoubleValue(), 0.43202866, 1.0e-6) << rate;
    EXPECT_NEAR (drive.getDoubleValue(), 0.3, 1.0e-7) << drive;
    EXPECT_EQ (text.replace ("\"rate\": " + rate + ",", "\"rate\": R,").replace ("\"drive\": " + drive + "}", "\"drive\": D}"),
               R"({"parameters": {"rate": R, "depth": 0.5, "voices": 1.0, "spread": 0.0, "width": 0.699999988079071, )"
               R"("tone": 0.5, "mix": 0.5, "drive": D}, "version": "1.0.0", "plugin": "V-Chorus"})");

    ASSERT_TRUE (processor.presetManager.savePreset ("Mine"));
    // Saving again under the same name writes the same bytes.
    EXPECT_EQ (file.loadFileAsString(), text);

    // What was saved loads back.
    VChorusAudioProcessor other { presetsFolder() };
    // A second processor on the same folder loads the file and gets back the plain values that
    // were set.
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
    // The failed save leaves "Keep" current, not "Blocked".
    EXPECT_EQ (processor.presetManager.currentPresetName, "Keep");

    // The user folder is a file: nothing can be written at all.
    userFolder().deleteRecursively();
    ASSERT_TRUE (userFolder().replaceWithText ("not a folder"));
    EXPECT_FALSE (processor.presetManager.savePreset ("Keep"));
    EXPECT_EQ (processor.presetManager.currentPresetName, "Keep");
    // The file standing in for the user folder keeps its text.
    EXPECT_EQ (userFolder().loadFileAsString(), "not a folder");
    EXPECT_FALSE (previous.isEmpty());
}

TEST_F (PresetStore, NamesThatWouldLeaveTheFolderAreRefused)
{
    // Separators of either kind, an absolute path, "." and "..", a leading dot, and control
    // characters.
    const juce::String names[] = { "../escape", "../../Library/x", "sub/name", "back\\slash", "/tmp/absolute", "..", ".", ".hidden", "tab\tname", juce::String ("bell") + juce::String::charToString (7) };

    VChorusAudioProcessor processor { presetsFolder() };
    ASSERT_TRUE (processor.presetManager.loadPreset ("Classic"));
    // A preset file outside the preset folders. Its mix of 0 would show if any load reached it.
    writeFile (home.getChildFile ("escape.json"), R"({"parameters": {"mix": 0.0}})");
    const auto before = filesUnderHome();

    for (const auto& name : names)
    {
        StderrCapture capture;
        EXPECT_FALSE (processor.presetManager.savePreset (name)) << name;
        EXPECT_FALSE (processor.presetManager.loadPreset (name)) << name;
        EXPECT_FALSE (processor.presetManager.isFactoryPreset (name)) << name;
        const auto expectedLine = "[PresetManager] Invalid preset name: " + name + "\n";
        // savePreset and loadPreset each print the refusal once; isFactoryPreset refuses without
        // printing.
        EXPECT_EQ (capture.take(), (expectedLine + expectedLine).toStdString()) << name;
    }

    // Nothing anywhere under home was written or removed.
    EXPECT_EQ (filesUnderHome(), before);
    EXPECT_EQ (processor.presetManager.currentPresetName, "Classic");
    EXPECT_NEAR (plainValue (processor, "mix"), 0.5f, 1.0e-6);
}

TEST_F (PresetStore, EmptyNameIsRefusedSilently)
{
    VChorusAudioProcessor processor { presetsFolder() };
    StderrCapture capture;
    // The empty name fails in both calls without printing anything.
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
        // Each name is saved with depth 0.25 and written under its own name in the user folder.
        ASSERT_TRUE (processor.presetManager.savePreset (name)) << name;
        EXPECT_TRUE (userFolder().getChildFile (name + ".json").existsAsFile()) << name;
    }

    const auto list = processor.presetManager.getPresetList();
    auto sorted = list;
    // A case-insensitive sort, so the list must already be in that order.
    sorted.sort (true);
    EXPECT_EQ (list, sorted);

    for (const auto& name : names)
    {
        EXPECT_TRUE (list.contains (name)) << name;
        // Depth is moved away before each load, so 0.25 afterwards shows that the file was read.
        setPlainValue (processor, "depth", 0.9f);
        ASSERT_TRUE (processor.presetManager.loadPreset (name)) << name;
        EXPECT_NEAR (plainValue (processor, "depth"), 0.25f, 1.0e-6) << name;
        EXPECT_EQ (processor.presetManager.currentPresetName, name);
    }
}

TEST_F (PresetStore, ThousandsOfPresetsAreListedInOrder)
{
    VChorusAudioProcessor processor { presetsFolder() };
    userFolder().createDirectory();
    const auto text = factoryFolder().getChildFile ("Lush.json").loadFileAsString();
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (userFolder().getChildFile ("User " + juce::String (i).paddedLeft ('0', 5) + ".json").replaceWithText (text));

    const auto start = std::chrono::steady_clock::now();
    const auto list = processor.presetManager.getPresetList();
    const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    // Only reports the time; no limit is asserted.
    std::cout << "[ figure   ] listing " << list.size() << " presets took " << elapsed << " ms\n";

    // Classic, Ensemble, Lush and Shimmer sort before the user names, Vibrato and Warm after.
    ASSERT_EQ (list.size(), count + 6);
    EXPECT_EQ (list[0], "Classic");
    EXPECT_EQ (list[4], "User 00000");
    EXPECT_EQ (list[count + 3], "User 02999");
    EXPECT_EQ (list[count + 5], "Warm");
    EXPECT_EQ (processor.getProgramName (count + 5), "Warm");

    // Program numbers follow list indexes: four factory names precede the user names, so program
    // 1238 is "User 01234".
    processor.setCurrentProgram (4 + 1234);
    EXPECT_EQ (processor.presetManager.currentPresetName, "User 01234");
    EXPECT_EQ (processor.getCurrentProgram(), 4 + 1234);
}

//==============================================================================
// Preset folders and files broken in the ways file systems break them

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

    // With the presets path taken by a file, no bank can be written and nothing can be listed.
    VChorusAudioProcessor processor { presetsFolder() }; // its factory bank cannot be written either
    auto& presets = processor.presetManager;

    EXPECT_TRUE (presets.getPresetList().isEmpty());
    // An empty list still reports one program to the host.
    EXPECT_EQ (processor.getNumPrograms(), 1);

    const auto [saved, saveLines] = withDiagnostics ([&] { return presets.savePreset ("Mine"); });
    EXPECT_FALSE (saved);
    // The reason in parentheses depends on the system, so only the start of the line is matched.
    EXPECT_NE (saveLines.find ("[PresetManager] Could not write preset: Mine ("), std::string::npos) << saveLines;
    EXPECT_EQ (presets.currentPresetName, "Default");

    const auto [loaded, loadLines] = withDiagnostics ([&] { return presets.loadPreset ("Classic"); });
    EXPECT_FALSE (loaded);
    EXPECT_EQ (loadLines, "[PresetManager] Preset not found: Classic\n");

    EXPECT_EQ (savedText (presetsFolder()), "not a folder");
}

// Root reads what its permissions deny anyone else; the test drops that privilege for
// its own thread, so it checks the same thing under root (as CI runs) as under a user.
TEST_F (BrokenPresetFolders, UnreadableUserFolderOrFile)
{
    const auto mine = userFolder().getChildFile ("Mine.json");

    struct Case
    {
        const char* name;
        juce::File locked;
        std::string diagnostic; // how the failed load begins
        bool listed;            // whether the preset can still be listed
    };
    // A locked user folder hides Mine from the list, and its load reports not found. A locked file
    // is still listed, but its load fails with a read error.
    const Case cases[] {
        { "user folder", userFolder(), "[PresetManager] Preset not found: Mine\n", false },
        { "preset file", mine, "[PresetManager] Could not read preset file: " + mine.getFullPathName().toStdString() + " (", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VChorusAudioProcessor processor { presetsFolder() };
        auto& presets = processor.presetManager;
        ASSERT_TRUE (presets.savePreset ("Mine"));
        ASSERT_TRUE (presets.loadPreset ("Classic"));
        // A snapshot of every plain value, to show that the failed load changed nothing.
        const auto before = allPlainValues (processor);

        // Declared before the permission guard, so at the end of each pass the mode is restored
        // before the capabilities return.
        const WithoutPermissionOverride likeAnyUser;
        const WithoutPermissions unreadable (c.locked);

        // Unless the system itself refuses to read it, what follows proves nothing.
        const auto minePath = mine.getFullPathName().toStdString();
        ASSERT_FALSE (std::ifstream (minePath).is_open());
        // Both the stream and access(2) must refuse, since JUCE checks existence through access.
        ASSERT_NE (access (minePath.c_str(), R_OK), 0);

        const auto list = presets.getPresetList();
        EXPECT_TRUE (list.contains ("Classic")); // the factory bank is still offered
        EXPECT_EQ (list.contains ("Mine"), c.listed);

        const auto [loaded, lines] = withDiagnostics ([&] { return presets.loadPreset ("Mine"); });
        EXPECT_FALSE (loaded);
        EXPECT_EQ (lines.substr (0, c.diagnostic.size()), c.diagnostic) << lines;
        EXPECT_EQ (allPlainValues (processor), before);
        EXPECT_EQ (presets.currentPresetName, "Classic");
    }
}

TEST_F (BrokenPresetFolders, WriteThatFailsHalfWayKeepsThePreviousFile)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& presets = processor.presetManager;
    ASSERT_TRUE (presets.savePreset ("Keep"));
    const auto file = userFolder().getChildFile ("Keep.json");
    const auto before = savedText (file);
    // Longer than 200 bytes, so a 150-byte limit is sure to cut the write short.
    ASSERT_GT (before.length(), 200);

    setPlainValue (processor, "rate", 4.2f);
    // Set to a name other than Keep, so the check afterwards shows that the failed save did not
    // touch the current name.
    presets.currentPresetName = "Other";

    // A file-size limit makes every write stop after 150 bytes, as a full disk stops it
    // (the limit binds root too, where a read-only folder would not). The captured
    // diagnostic line, itself written to a file, fits below it.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ would end the process by default when a write passes the limit. Ignored, the write
    // fails with an error instead.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered, so it can be raised back without privilege.
    small.rlim_cur = 150;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    StderrCapture capture;
    const auto saved = presets.savePreset ("Keep");
    const auto lines = capture.take();

    // Restored before the checks below, so their messages and later tests can write freely.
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
    // The save rewrites the file with the new rate.
    EXPECT_NE (savedText (file), before);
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

    // None of the refused files changed the rate or the current name.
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
    // A 30-digit number written as a literal; the next file holds an over-long exponent as text.
    ASSERT_TRUE (write ("Digits.json", "{\"parameters\": {\"rate\": 123456789012345678901234567890}}"));
    ASSERT_TRUE (write ("Exponent.json", "{\"parameters\": {\"rate\": \"0.5e12345678901\"}}"));

    // A file whose name is not UTF-8 (written by some other tool) is no preset to offer.
    const auto user = userFolder().getFullPathName().toStdString();
    ASSERT_TRUE (userFolder().getChildFile ("Broken.json").copyFileTo (userFolder().getChildFile ("Copy.json")));
    // std::rename works on raw bytes, so the copy gets a name that a juce::String built from UTF-8
    // would not hold.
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
    // Six factory presets plus Broken, Digits and Exponent; the file with the non-UTF-8 name is
    // not listed.
    EXPECT_EQ (presets.getPresetList().size(), 6 + 3);

    const auto badName = juce::String::fromUTF8 ("Caf\xe9");
    // The string JUCE builds from those bytes is refused by both load and save.
    EXPECT_FALSE (presets.loadPreset (badName));
    EXPECT_FALSE (presets.savePreset (badName));
}

TEST_F (BrokenPresetFolders, SymlinkLoopsPipesAndDevices)
{
    VChorusAudioProcessor processor { presetsFolder() };
    auto& presets = processor.presetManager;
    userFolder().createDirectory();
    const auto user = userFolder().getFullPathName();

    // A.json and B.json point at each other, so resolving either one never ends.
    ASSERT_EQ (symlink ((user + "/B.json").toRawUTF8(), (user + "/A.json").toRawUTF8()), 0);
    ASSERT_EQ (symlink ((user + "/A.json").toRawUTF8(), (user + "/B.json").toRawUTF8()), 0);
    ASSERT_EQ (symlink (user.toRawUTF8(), (user + "/Around.json").toRawUTF8()), 0); // a folder loop that looks like a preset
    // One link to an endless device and one named pipe, whose read blocks until a writer opens it.
    // Both are refused as not regular files.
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
