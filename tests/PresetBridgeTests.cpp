// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/PresetBridge.h"
#include "PresetTestHelpers.h"

#include <set>

using namespace testing_helpers;

namespace
{
/** Stands in for the native dialog: answers every request with the next prepared file
    (a default File is a cancel) and remembers what was asked. */
struct ScriptedDialogs
{
    std::vector<juce::File> answers;
    // Every dialog request, in launch order. The tests read back() to check the latest request's
    // title, mode and start folder.
    std::vector<PresetBridge::DialogRequest> requests;
    // Close callbacks not yet run, oldest first. A dialog stays open, and the bridge call that
    // opened it stays unanswered, until closeNext runs its callback.
    std::vector<std::function<void (const juce::File&)>> pending;

    // The launcher only records the request and its callback and never closes the dialog itself,
    // so the bridge's answer waits until the test decides what the user chose.
    PresetBridge::DialogLauncher launcher()
    {
        return [this] (const PresetBridge::DialogRequest& request, std::function<void (const juce::File&)> onClose)
        {
            requests.push_back (request);
            pending.push_back (std::move (onClose));
        };
    }

    // Answers the oldest open dialog; pending must not be empty. The callback is moved out and
    // erased before it runs, so a callback that opens another dialog appends to a list already in
    // a consistent state.
    void closeNext (const juce::File& chosen)
    {
        auto onClose = std::move (pending.front());
        pending.erase (pending.begin());
        onClose (chosen);
    }
};

// Every test gets a processor rooted in the temporary presets folder and a bridge wired to the
// scripted dialogs. The bridge's change callback only counts how often it ran.
class PresetBridgeTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Constructing the processor writes the factory bank into this folder, so each test starts
        // with six factory presets and no user folder.
        processor = std::make_unique<VChorusAudioProcessor> (presetsFolder());
        bridge = std::make_unique<PresetBridge> (processor->presetManager, dialogs.launcher(), [this] { ++currentPresetChanges; });
    }

    void TearDown() override
    {
        // The bridge was built on the processor's preset manager, so it is destroyed before the
        // processor.
        bridge.reset();
        processor.reset();
        TempHomeTest::TearDown();
    }

    /** Calls a function and returns what it completed with; void if it has not (yet). */
    juce::var call (const juce::String& name, juce::Array<juce::var> arguments = {})
    {
        // The result stays void when the function has not completed yet, for example a dialog
        // function whose answer comes only at closeNext.
        juce::var result;
        int completions = 0;
        bridge->invoke (name, arguments, [&] (const juce::var& value) { result = value; ++completions; });
        // A function that completes twice fails here.
        EXPECT_LE (completions, 1) << name;
        return result;
    }

    // Gives tests write access to the current name, so a case can start from any name, including
    // one that has no file.
    juce::String& current() { return processor->presetManager.currentPresetName; }

    ScriptedDialogs dialogs;
    int currentPresetChanges = 0;
    std::unique_ptr<VChorusAudioProcessor> processor;
    std::unique_ptr<PresetBridge> bridge;
};

/** The native functions the page's script calls, by the names it uses. */
const std::set<juce::String> pageFunctions { "savePreset", "loadPreset", "getPresetList", "getCurrentPreset", "selectNextPreset",
                                             "selectPreviousPreset", "deletePreset", "isFactoryPreset", "savePresetWithDialog",
                                             "loadPresetFromFile" };

// Builds the object the dialog functions complete with. Tests compare results as JSON text, so the
// order in which success and name are set is part of what they compare.
juce::var dialogResult (bool success, const juce::String& name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("success", success);
    object->setProperty ("name", name);
    return juce::var (object);
}
} // namespace

TEST_F (PresetBridgeTest, RegistersTheTenFunctions)
{
    // The page looks functions up by name; the order they are registered in is no concern of its.
    const auto registered = PresetBridge::functionNames();
    // Comparing as sets ignores the registration order but would hide a duplicate name, which the
    // size check on the next line catches.
    EXPECT_EQ (std::set<juce::String> (registered.begin(), registered.end()), pageFunctions);
    EXPECT_EQ (registered.size(), (int) pageFunctions.size()); // no name registered twice
}

TEST_F (PresetBridgeTest, NameFunctionsPassThroughToTheStore)
{
    // Loading a factory preset by name completes with true and makes it current. Saving "Mine"
    // then creates a user preset and makes that name current.
    EXPECT_EQ (call ("loadPreset", { "Lush" }), juce::var (true));
    EXPECT_EQ (call ("getCurrentPreset"), juce::var ("Lush"));
    EXPECT_EQ (call ("isFactoryPreset", { "Lush" }), juce::var (true));
    EXPECT_EQ (call ("savePreset", { "Mine" }), juce::var (true));
    EXPECT_EQ (call ("isFactoryPreset", { "Mine" }), juce::var (false));
    EXPECT_EQ (call ("getCurrentPreset"), juce::var ("Mine"));

    const auto list = call ("getPresetList");
    ASSERT_TRUE (list.isArray());
    juce::StringArray names;
    for (const auto& name : *list.getArray())
        names.add (name.toString());
    // Factory and user names come back as one sorted list, with "Mine" falling between Lush and
    // Shimmer.
    EXPECT_EQ (names, juce::StringArray ({ "Classic", "Ensemble", "Lush", "Mine", "Shimmer", "Vibrato", "Warm" }));

    // With no argument, each name function still completes, and answers false.
    for (const auto* name : { "savePreset", "loadPreset", "isFactoryPreset", "deletePreset" })
        EXPECT_EQ (call (name), juce::var (false)) << name << " without an argument";

    // A number is a name like any other: loading "5" finds nothing.
    StderrCapture capture;
    // The number is turned into the text "5" and looked up like any name, so the store's not-found
    // line names it.
    EXPECT_EQ (call ("loadPreset", { 5 }), juce::var (false));
    EXPECT_EQ (capture.take(), "[PresetManager] Preset not found: 5\n");

    // A save the store refuses answers false, so the page does not report it saved.
    StderrCapture refusal;
    EXPECT_EQ (call ("savePreset", { "Lush" }), juce::var (false));
    EXPECT_EQ (refusal.take(), "[PresetManager] Cannot overwrite factory preset: Lush\n");
    // The refused save leaves "Mine" current.
    EXPECT_EQ (call ("getCurrentPreset"), juce::var ("Mine"));
}

TEST_F (PresetBridgeTest, StepsThroughTheListWrappingAtBothEnds)
{

    // Stepping wraps at both ends: after Warm, the last name, comes Classic, and before Classic
    // comes Warm. A current name not in the list, including one that differs only in case, steps
    // to Classic in both directions.
    struct Case { const char* current; const char* next; const char* previous; };
    const Case cases[] = {
        { "Warm", "Classic", "Vibrato" },
        { "Classic", "Ensemble", "Warm" },
        { "Lush", "Shimmer", "Ensemble" },
        { "Default", "Classic", "Classic" },
        { "lush", "Classic", "Classic" },
    };

    for (const auto& c : cases)
    {
        // The name is set directly, so nothing is loaded and the list still holds only the six
        // factory names.
        current() = c.current;
        EXPECT_EQ (call ("selectNextPreset"), juce::var (c.next)) << c.current;
        EXPECT_EQ (call ("selectPreviousPreset"), juce::var (c.previous)) << c.current;
        EXPECT_EQ (current(), c.current); // stepping loads nothing
    }

    // With the folders gone the list is empty, and both steps answer with the current name
    // unchanged.
    presetsFolder().deleteRecursively();
    current() = "Anything";
    EXPECT_EQ (call ("selectNextPreset"), juce::var ("Anything"));
    EXPECT_EQ (call ("selectPreviousPreset"), juce::var ("Anything"));
}

TEST_F (PresetBridgeTest, DeletesOnlyUserPresets)
{
    ASSERT_EQ (call ("savePreset", { "Mine" }), juce::var (true));
    ASSERT_EQ (call ("savePreset", { "Other" }), juce::var (true));
    // Mix is changed after both saves, so it matches no stored preset; a delete that reloaded any
    // values would show in mix.
    processor->parameters.getParameter ("mix")->setValueNotifyingHost (0.9f);

    current() = "Other";
    StderrCapture quiet;
    // Deleting the current user preset succeeds silently, makes "Default" current and leaves every
    // parameter value where it was.
    EXPECT_EQ (call ("deletePreset", { "Other" }), juce::var (true));
    EXPECT_EQ (quiet.take(), "");
    EXPECT_EQ (current(), "Default");
    EXPECT_NEAR (processor->parameters.getParameter ("mix")->getValue(), 0.9f, 1.0e-6);
    EXPECT_FALSE (userFolder().getChildFile ("Other.json").exists());

    StderrCapture factory;
    // A factory name is refused with a line, and its file stays on disk.
    EXPECT_EQ (call ("deletePreset", { "Warm" }), juce::var (false));
    EXPECT_EQ (factory.take(), "[PresetManager] Cannot delete factory preset: Warm\n");
    EXPECT_TRUE (factoryFolder().getChildFile ("Warm.json").existsAsFile());

    StderrCapture missing;
    // An unknown name and the empty name both fail without printing anything.
    EXPECT_EQ (call ("deletePreset", { "Nobody" }), juce::var (false));
    EXPECT_EQ (call ("deletePreset", { "" }), juce::var (false));
    EXPECT_EQ (missing.take(), "");
}

TEST_F (PresetBridgeTest, DeletingAnotherUserPresetKeepsTheCurrentName)
{
    ASSERT_EQ (call ("savePreset", { "Mine" }), juce::var (true));
    ASSERT_EQ (call ("savePreset", { "Other" }), juce::var (true));
    // Deleting a user preset that is not current leaves the current name alone.
    EXPECT_EQ (call ("deletePreset", { "Mine" }), juce::var (true));
    EXPECT_EQ (current(), "Other");
}

TEST_F (PresetBridgeTest, DeleteRefusesNamesThatLeaveTheUserFolder)
{
    // A JSON file in the home folder, outside the preset folders; it must still exist after every
    // refused delete.
    home.getChildFile ("victim.json").replaceWithText ("{}");
    // The user folder is created so that a refusal cannot come from the folder being missing.
    userFolder().createDirectory();

    // Names with a separator, an absolute path or a leading dot are each refused with an "Invalid
    // preset name" line.
    for (const auto* name : { "../../../../victim", "/tmp/victim", "sub/victim", ".hidden" })
    {
        StderrCapture capture;
        EXPECT_EQ (call ("deletePreset", { name }), juce::var (false)) << name;
        EXPECT_EQ (capture.take(), "[PresetManager] Invalid preset name: " + std::string (name) + "\n");
    }

    EXPECT_TRUE (home.getChildFile ("victim.json").existsAsFile());
}

TEST_F (PresetBridgeTest, SaveDialogSavesTheStemInTheUserFolder)
{
    const auto elsewhere = home.getChildFile ("Desktop/My Sound.json");

    struct Case { juce::File chosen; juce::var expected; bool userFileWritten; };
    // A cancel, given as a default File, completes with success false. A chosen file's stem names
    // a user preset; the stem "Lush" is refused because a factory preset has that name.
    const Case cases[] = {
        { juce::File(), dialogResult (false, {}), false },
        { elsewhere, dialogResult (true, "My Sound"), true },
        { home.getChildFile ("Lush.json"), dialogResult (false, {}), false },
    };

    for (const auto& c : cases)
    {
        juce::var result;
        bridge->invoke ("savePresetWithDialog", {}, [&] (const juce::var& value) { result = value; });
        // ASSERT, so a bridge that opened no dialog ends the test before closeNext runs on an
        // empty queue.
        ASSERT_EQ (dialogs.requests.back().title, "Save Preset");
        EXPECT_TRUE (dialogs.requests.back().saving);
        EXPECT_EQ (dialogs.requests.back().startFolder, userFolder());
        EXPECT_TRUE (result.isVoid()); // nothing until the dialog closes

        dialogs.closeNext (c.chosen);
        // Comparing JSON text checks the success flag and the name together.
        EXPECT_EQ (juce::JSON::toString (result), juce::JSON::toString (c.expected)) << c.chosen.getFullPathName();
    }

    EXPECT_TRUE (userFolder().getChildFile ("My Sound.json").existsAsFile());
    // Only the stem of the chosen path is used: the chosen folder gets no file.
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_FALSE (userFolder().getChildFile ("Lush.json").exists());
}

TEST_F (PresetBridgeTest, LoadDialogAppliesTheFileAndNamesItByItsStem)
{
    const auto good = home.getChildFile ("Downloads/Friend's Chorus.json");
    good.getParentDirectory().createDirectory();
    // The file sets only mix, so the final check on mix shows that the file's values were applied.
    good.replaceWithText (R"({"parameters": {"mix": 1.0}})");
    const auto broken = home.getChildFile ("Downloads/Broken.json");
    broken.replaceWithText ("not json");

    struct Case { const char* name; juce::File chosen; juce::var expected; std::string message; const char* currentAfter; };
    // Cancel prints nothing. Each failure prints its own line and leaves "Default" current. A good
    // file makes its stem the current name.
    const Case cases[] = {
        { "cancelled", juce::File(), dialogResult (false, {}), "", "Default" },
        { "missing", home.getChildFile ("gone.json"), dialogResult (false, {}), "[PresetManager] File not found: " + home.getChildFile ("gone.json").getFullPathName().toStdString() + "\n", "Default" },
        { "not a preset", broken, dialogResult (false, {}), "[PresetManager] Failed to parse preset file: " + broken.getFullPathName().toStdString() + "\n", "Default" },
        { "a preset", good, dialogResult (true, "Friend's Chorus"), "[PresetManager] Preset loaded from file: " + good.getFullPathName().toStdString() + "\n", "Friend's Chorus" },
    };

    for (const auto& c : cases)
    {
        juce::var result;
        bridge->invoke ("loadPresetFromFile", {}, [&] (const juce::var& value) { result = value; });
        EXPECT_EQ (dialogs.requests.back().title, "Load Preset");
        EXPECT_FALSE (dialogs.requests.back().saving);

        // Created after invoke and before closeNext, so it captures what is printed when the
        // dialog closes.
        StderrCapture capture;
        dialogs.closeNext (c.chosen);
        EXPECT_EQ (capture.take(), c.message) << c.name;
        EXPECT_EQ (juce::JSON::toString (result), juce::JSON::toString (c.expected)) << c.name;
        EXPECT_EQ (current(), c.currentAfter) << c.name;
    }

    EXPECT_NEAR (processor->parameters.getParameter ("mix")->getValue(), 1.0f, 1.0e-6);
    // The applied file is not copied into the preset folders.
    EXPECT_FALSE (processor->presetManager.getPresetList().contains ("Friend's Chorus")); // the file stays where it is
}

// The page's functions with arguments no page of ours would send.
TEST_F (PresetBridgeTest, NativeFunctionsTakeAnyArguments)
{
    // An object argument that carries a path-like name property. The var built from it below owns
    // the DynamicObject.
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", "../../escape");

    // The lists cover no argument, void, a number, a bool, an array, an object, relative and
    // absolute paths, a 5000-character name, a control character, and extra trailing arguments.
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

    // Every function is called with every list and must complete exactly once.
    for (const auto& name : pageFunctions)
    {
        for (const auto& arguments : argumentLists)
        {
            SCOPED_TRACE (name + " with " + juce::String (arguments.size()) + " arguments: " + juce::JSON::toString (juce::var (arguments), true));
            int completions = 0;
            StderrCapture quiet;
            bridge->invoke (name, arguments, [&] (const juce::var&) { ++completions; });
            // Cancels each dialog the call opened, so the dialog functions complete too.
            while (! dialogs.pending.empty())
                dialogs.closeNext ({}); // the user cancels
            // Diagnostics differ from case to case and are discarded; only completion is checked
            // here.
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
    // All six factory files are still there, so no argument deleted or renamed a factory preset.
    EXPECT_EQ (factoryFolder().getNumberOfChildFiles (juce::File::findFiles), 6);
}

// The current preset's name is part of the state a host saves: every function that leaves
// another name current says so once it has answered, so the host learns its session
// changed; one that leaves the name as it was says nothing.
TEST_F (PresetBridgeTest, SaysSoWhenAFunctionLeavesAnotherPresetCurrent)
{
    ASSERT_EQ (call ("savePreset", { "Mine" }), juce::var (true));
    ASSERT_EQ (call ("savePreset", { "Other" }), juce::var (true));
    const auto elsewhere = home.getChildFile ("Elsewhere.json");
    // A copy of Mine outside the preset folders, for the load-from-file case.
    ASSERT_TRUE (processor->presetManager.getUserFolder().getChildFile ("Mine.json").copyFileTo (elsewhere));

    struct Case
    {
        const char* name;
        juce::Array<juce::var> arguments;
        const char* currentBefore;
        juce::File dialogAnswer; // for the dialog functions; a default File cancels
        bool changes;
    };
    // Each case gives the name that is current before the call and whether the call must leave a
    // different name current. When it does, the change is reported exactly once.
    const Case cases[] {
        { "loadPreset", { "Lush" }, "Default", {}, true },
        { "loadPreset", { "Lush" }, "Lush", {}, false },        // the same preset again: the values say it all
        { "loadPreset", { "Nobody" }, "Default", {}, false },   // refused
        { "savePreset", { "Third" }, "Lush", {}, true },
        { "savePreset", { "Third" }, "Third", {}, false },      // saved over itself
        { "savePreset", { "Warm" }, "Third", {}, false },       // a factory name is refused
        { "deletePreset", { "Other" }, "Other", {}, true },     // the current one: "Default" is current
        { "deletePreset", { "Mine" }, "Third", {}, false },     // another one
        { "getCurrentPreset", {}, "Third", {}, false },
        { "getPresetList", {}, "Third", {}, false },
        { "selectNextPreset", {}, "Third", {}, false },         // only names the next one
        { "isFactoryPreset", { "Lush" }, "Third", {}, false },
        { "loadPresetFromFile", {}, "Third", elsewhere, true },
        { "loadPresetFromFile", {}, "Third", juce::File(), false },
        { "savePresetWithDialog", {}, "Third", home.getChildFile ("Fourth.json"), true },
        { "savePresetWithDialog", {}, "Third", juce::File(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " on " + c.currentBefore);
        // Setting the name directly sends no notice, and the counter is reset after it.
        current() = c.currentBefore;
        currentPresetChanges = 0;

        StderrCapture quiet;
        bridge->invoke (c.name, c.arguments, [] (const juce::var&) {}); // a dialog's answer comes later
        // Only the dialog functions leave a callback pending. No notice may come before the user
        // has answered.
        if (! dialogs.pending.empty())
        {
            EXPECT_EQ (currentPresetChanges, 0) << "said before the dialog closed";
            dialogs.closeNext (c.dialogAnswer);
        }
        quiet.take();

        // The count must match the case, and so must the actual change of name, so a notice
        // without a change, or a change without a notice, both fail.
        EXPECT_EQ (currentPresetChanges, c.changes ? 1 : 0) << "now " << current();
        EXPECT_EQ (current() != juce::String (c.currentBefore), c.changes) << "now " << current();
    }
}
