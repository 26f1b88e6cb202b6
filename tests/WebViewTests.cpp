// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's real page in a real web view (WebKitGTK under Xvfb): the page loads from
// the plug-in, knobs and parameters follow each other, the preset functions carry any
// name, and the editor opens and closes repeatedly without harm.
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
const char* const pageReady = "typeof window.__JUCE__ === 'object' && document.readyState === 'complete'";

/** Runs a list of steps on the message loop, one tick every 50 ms: each step is called
    until it reports that it is done. JavaScript answers arrive asynchronously, so a step
    asks, then looks at the answer on later ticks. Stops the loop when all steps are done
    or time runs out. */
class Session : private juce::Timer
{
public:
    using Step = std::function<bool (Session&)>;

    Session (std::vector<std::pair<juce::String, Step>> stepsToRun) : steps (std::move (stepsToRun))
    {
        startTimer (50);
    }

    /** Evaluates an expression in the view's page unless an answer is still awaited;
        'answer' keeps the latest answer until the next one arrives. */
    void ask (juce::WebBrowserComponent& view, const juce::String& expression)
    {
        if (awaiting)
            return;

        awaiting = true;
        view.evaluateJavascript (expression, [this] (juce::WebBrowserComponent::EvaluationResult result)
        {
            awaiting = false;
            if (const auto* value = result.getResult())
                answer = *value;
        });
    }

    /** Asks, and is true once the latest answer is truthy. */
    bool askUntilTrue (juce::WebBrowserComponent& view, const juce::String& expression)
    {
        const auto yes = ! awaiting && (bool) answer;
        ask (view, expression);
        return yes;
    }

    /** Drops any awaited answer: its view is gone and will never reply. */
    void forget()
    {
        awaiting = false;
        answer = juce::var();
    }

    juce::var answer;
    juce::String failedStep;

private:
    void timerCallback() override
    {
        if (++ticks > 3000)
        {
            failedStep = steps[current].first + " (last answer: " + juce::JSON::toString (answer, true) + ")";
            return finish();
        }

        while (current < steps.size() && steps[current].second (*this))
        {
            ++current;
            awaiting = false;
            answer = juce::var();
        }

        if (current == steps.size())
            finish();
    }

    void finish()
    {
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::vector<std::pair<juce::String, Step>> steps;
    size_t current = 0;
    int ticks = 0;
    bool awaiting = false;
};

/** A user's pointer, through a connection of its own to the X server. */
void userInput (const std::function<void (Display*)>& act)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        act (display);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

void clickAt (int x, int y)
{
    userInput ([=] (Display* display)
               {
                   XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
                   XTestFakeButtonEvent (display, 1, True, CurrentTime);
                   XTestFakeButtonEvent (display, 1, False, 10);
               });
}

void wheelAt (int x, int y, bool down, int steps)
{
    userInput ([=] (Display* display)
               {
                   XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
                   for (int step = 0; step < steps; ++step)
                   {
                       XTestFakeButtonEvent (display, down ? 5 : 4, True, CurrentTime);
                       XTestFakeButtonEvent (display, down ? 5 : 4, False, 10);
                   }
               });
}

/** The preset bar as the page shows it: name, active item, and the Mix knob's text. */
const char* const presetBarNow = "document.getElementById('preset-display').textContent + '|'"
                                 " + (document.querySelector('.preset-dropdown-item.active')?.textContent ?? '') + '|'"
                                 " + document.querySelector('[data-value=\"mix\"]').textContent";

int countOpenFileDescriptors()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

float plainValue (VChorusAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (RealWebView, EditorPageWorksEndToEnd)
{
    const juce::String name = juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\x9c" "ber \xe5\x90\x88\xe5\x94\xb1");
    const auto screenshot = juce::File (VCHORUS_SCREENSHOT_PATH);
    screenshot.deleteFile(); // an older run's picture must not stand in for this one

    VChorusAudioProcessor processor;
    std::unique_ptr<VChorusAudioProcessorEditor> editor;
    juce::ChildProcess capture;
    int baselineDescriptors = 0, reopenings = 0;
    juce::String roundTrip;

    const auto open = [&]
    {
        editor = std::make_unique<VChorusAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
    };
    const auto view = [&]() -> juce::WebBrowserComponent& { return editor->getWebView(); };

    // The page loads afresh when JUCE shows the view, so the script may have to run again.
    const auto presetScript = R"(window.__vcResult = 0;
import(document.baseURI + "js/juce/index.js").then(async (juce) => {
  const name = )" + juce::JSON::toString (name) + R"(;
  const saved = await juce.getNativeFunction("savePreset")(name);
  const current = await juce.getNativeFunction("getCurrentPreset")();
  const list = await juce.getNativeFunction("getPresetList")();
  window.__vcResult = JSON.stringify({ saved, current, listed: list.includes(name) });
}).catch((error) => { window.__vcResult = "failed: " + error; }); 0)";

    const auto sliderValue = [] (const char* id)
    {
        return juce::String ("import(document.baseURI + 'js/juce/index.js').then((j) => window.__vcSlider = j.getSliderState('") + id
               + "').getScaledValue()); window.__vcSlider";
    };

    Session session ({
        { "open the editor", [&] (Session&) { open(); return true; } },
        { "page loads", [&] (Session& s) { return s.askUntilTrue (view(), pageReady); } },
        { "a value set in the plug-in reaches the page", [&] (Session& s)
          {
              processor.parameters.getParameter ("mix")->setValueNotifyingHost (0.8f);
              s.ask (view(), sliderValue ("mix"));
              return s.answer.isDouble() && std::abs ((double) s.answer - 0.8) < 1.0e-6;
          } },
        { "a value set on the page reaches the parameter", [&] (Session& s)
          {
              s.ask (view(), "import(document.baseURI + 'js/juce/index.js').then((j) => j.getSliderState('depth').setNormalisedValue(0.25)); 0");
              return std::abs (plainValue (processor, "depth") - 0.25f) < 1.0e-6f;
          } },
        { "the page's knobs and dropdown show the plug-in", [&] (Session& s)
          {
              s.ask (view(), "document.querySelector('[data-value=\"mix\"]').textContent + '|' + document.querySelector('[data-value=\"depth\"]').textContent"
                             " + '|' + document.querySelectorAll('.preset-dropdown-item').length");
              return s.answer.toString() == "80%|25%|6";
          } },
        { "a mouse drag on a knob reaches the parameter", [&, dragged = false] (Session& s) mutable
          {
              // 50 px up from 0.25 at 0.005 per pixel, once: the step repeats until the value arrives.
              if (! std::exchange (dragged, true))
                  s.ask (view(), R"(const visual = document.querySelector('.knob[data-param="depth"] .knob-visual');
const mouse = (target, type, y) => target.dispatchEvent(new MouseEvent(type, { clientX: 10, clientY: y, bubbles: true, cancelable: true }));
mouse(visual, 'mousedown', 100); mouse(document, 'mousemove', 50); mouse(document, 'mouseup', 50); 0)");
              return std::abs (plainValue (processor, "depth") - 0.5f) < 1.0e-6f;
          } },
        { "screenshot", [&] (Session&)
          {
              if (! capture.isRunning() && screenshot.existsAsFile())
                  return true;
              if (! capture.isRunning())
              {
                  screenshot.getParentDirectory().createDirectory();
                  capture.start ({ "import", "-window", "root", "-crop", "700x125+0+0", screenshot.getFullPathName() });
              }
              return false;
          } },
        { "a name in any script round-trips", [&] (Session& s)
          {
              const auto text = s.answer.toString();
              if (text.startsWith ("{"))
                  roundTrip = text;
              else if (text == "again" || text.startsWith ("failed"))
                  view().evaluateJavascript (presetScript, [] (auto) {}); // with a callback: JUCE pairs answers with callbacks in order

              s.ask (view(), "window.__vcResult === 0 ? 'waiting' : (window.__vcResult ?? 'again')");
              return roundTrip.isNotEmpty();
          } },
        { "close and reopen twenty times", [&] (Session& s)
          {
              if (reopenings == 0)
                  baselineDescriptors = countOpenFileDescriptors();
              if (! s.askUntilTrue (view(), pageReady))
                  return false;
              editor.reset();
              s.forget();
              if (++reopenings == 20)
                  return true;
              open();
              return false;
          } },
    });

    ::testing::internal::CaptureStderr();
    juce::MessageManager::getInstance()->runDispatchLoop();
    const auto errors = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE (session.failedStep.isEmpty()) << "timed out at: " << session.failedStep;
    EXPECT_EQ (errors.find ("Resource not found"), std::string::npos) << errors;

    EXPECT_NEAR (plainValue (processor, "mix"), 0.8f, 1.0e-6);
    EXPECT_NEAR (plainValue (processor, "depth"), 0.5f, 1.0e-6);

    const auto answer = juce::JSON::parse (roundTrip);
    EXPECT_TRUE ((bool) answer["saved"]) << roundTrip;
    EXPECT_EQ (answer["current"].toString(), name) << roundTrip;
    EXPECT_TRUE ((bool) answer["listed"]) << roundTrip;
    EXPECT_EQ (processor.presetManager.currentPresetName, name);
    EXPECT_TRUE (processor.presetManager.getUserFolder().getChildFile (name + ".json").existsAsFile());

    // Twenty editors later: no descriptors (pipes to the page's process) left behind.
    EXPECT_LE (countOpenFileDescriptors(), baselineDescriptors + 2);
    EXPECT_TRUE (screenshot.existsAsFile());
}

// The host recalls a preset while the editor is open (a program chosen from its menu, a
// state restored, an undo): the page shows it at once, the name, the list's active item
// and the knobs, not only once it is opened again.
TEST (RealWebView, PresetTheHostRecallsShowsAtOnce)
{
    VChorusAudioProcessor processor, lush;
    lush.setCurrentProgram (2); // Classic, Ensemble, Lush, ...
    juce::MemoryBlock lushState;
    lush.getStateInformation (lushState);

    VChorusAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& view = editor.getWebView();

    Session session ({
        { "the page shows Default", [&] (Session& s) { s.ask (view, presetBarNow); return s.answer.toString() == "Default||50%"; } },
        { "the host chooses Vibrato", [&] (Session&) { processor.setCurrentProgram (4); return true; } },
        { "the page shows Vibrato", [&] (Session& s) { s.ask (view, presetBarNow); return s.answer.toString() == "Vibrato|Vibrato|100%"; } },
        { "the host restores a state saved on Lush", [&] (Session&)
          {
              processor.setStateInformation (lushState.getData(), (int) lushState.getSize());
              return true;
          } },
        { "the page shows Lush", [&] (Session& s) { s.ask (view, presetBarNow); return s.answer.toString() == "Lush|Lush|60%"; } },
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    EXPECT_EQ (session.failedStep, juce::String());
}

// The preset list opens below the preset bar inside the page, 125 pixels high, which
// cuts off whatever reaches past it. However long the list, a user reaches every name
// with the wheel and picks it with a click, in the web view the editor really shows.
class RealWebViewPresetList : public ::testing::TestWithParam<int>
{
};

TEST_P (RealWebViewPresetList, EveryPresetCanBeReachedAndClicked)
{
    const auto count = GetParam();
    const auto folder = juce::File::createTempFile ("vchorus-presets");
    VChorusAudioProcessor processor { folder };
    juce::StringArray names { "Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm" };
    for (int take = 1; names.size() < count; ++take)
    {
        names.add (juce::String::formatted ("Take %03d", take));
        ASSERT_TRUE (processor.presetManager.savePreset (names[names.size() - 1]));
    }
    names.sort (false);
    // Opened on a name far down a long list, the list shows it; the picks include it, the
    // ends and both sides of it.
    const auto active = count > 6 ? names[249] : names[2];
    processor.presetManager.currentPresetName = active;
    const juce::StringArray picks = count > 6 ? juce::StringArray { active, names[0], names[count - 1], names[150], names[1], names[count - 2] }
                                              : names;

    VChorusAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setTopLeftPosition (0, 0);
    editor.setVisible (true);
    auto& view = editor.getWebView();

    int picked = 0, wheelSteps = 0;
    juce::StringArray outOfPage;
    const auto where = [&] (const juce::String& name)
    {
        return "(() => { const d = document.getElementById('preset-dropdown'), n = " + juce::JSON::toString (name) + ";"
               " const item = [...d.children].find((e) => e.textContent === n), b = d.getBoundingClientRect(),"
               " r = item.getBoundingClientRect(), p = document.getElementById('preset-display').getBoundingClientRect();"
               " return JSON.stringify({ open: d.classList.contains('show'), top: r.top, bottom: r.bottom, x: (r.left + r.right) / 2,"
               " listTop: b.top + d.clientTop, listBottom: b.top + d.clientTop + d.clientHeight, listX: (b.left + b.right) / 2,"
               " pageBottom: innerHeight, nameX: (p.left + p.right) / 2, nameY: (p.top + p.bottom) / 2 }); })()";
    };

    Session session ({
        { "the list holds every preset", [&] (Session& s)
          { return s.askUntilTrue (view, "document.querySelectorAll('.preset-dropdown-item').length === " + juce::String (count)); } },
        { "every pick is reached and loads", [&, clicked = false, settling = 0] (Session& s) mutable
          {
              // After each action the page gets a few ticks to take it, and only a look
              // asked for after that counts.
              if (settling > 0)
              {
                  if (--settling == 0)
                      s.forget();
                  return false;
              }
              const auto act = [&] (std::function<void()> action)
              {
                  action();
                  settling = 4;
                  return false;
              };

              const auto& name = picks[picked];
              if (clicked)
              {
                  if (processor.presetManager.currentPresetName != name)
                      return false;
                  clicked = false;
                  return ++picked == picks.size();
              }

              s.ask (view, where (name));
              const auto at = juce::JSON::parse (s.answer.toString());
              if (! at.isObject())
                  return false;
              if (! (bool) at["open"])
                  return act ([&] { clickAt ((int) at["nameX"], (int) at["nameY"]); });

              if ((double) at["listBottom"] > (double) at["pageBottom"])
                  outOfPage.addIfNotAlreadyThere (juce::String ((double) at["listBottom"]));
              const auto inReach = (double) at["top"] >= (double) at["listTop"] && (double) at["bottom"] <= (double) at["listBottom"]
                                   && (double) at["bottom"] <= (double) at["pageBottom"];
              if (inReach)
              {
                  clicked = true;
                  return act ([&] { clickAt ((int) at["x"], (int) std::round (((double) at["top"] + (double) at["bottom"]) / 2)); });
              }
              // A user far from the name spins the wheel a few steps at a time.
              const auto down = (double) at["top"] >= (double) at["listTop"];
              const auto distance = down ? (double) at["bottom"] - (double) at["listBottom"] : (double) at["listTop"] - (double) at["top"];
              const auto steps = juce::jlimit (1, 20, (int) (distance / 100.0));
              wheelSteps += steps;
              return act ([&]
                           {
                               wheelAt ((int) at["listX"], (int) std::round (((double) at["listTop"] + (double) at["listBottom"]) / 2), down, steps);
                           });
          } },
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    folder.deleteRecursively();

    std::cout << count << " presets: " << picked << " of " << picks.size() << " picked, " << wheelSteps << " wheel steps\n";
    EXPECT_EQ (session.failedStep, juce::String());
    EXPECT_EQ (picked, picks.size());
    EXPECT_TRUE (outOfPage.isEmpty()) << "the open list reached below the page, to " << outOfPage.joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (Lengths, RealWebViewPresetList, ::testing::Values (6, 300));

TEST (RealWebView, PageCannotBeNavigatedAway)
{
    // A script (or a link) that points the view elsewhere is refused: the page stays,
    // with its knobs, and so does the bridge to the plug-in.
    VChorusAudioProcessor processor;
    VChorusAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& view = editor.getWebView();
    const auto onOwnPage = juce::String ("location.href === '") + juce::WebBrowserComponent::getResourceProviderRoot()
                           + "' && document.querySelectorAll('.knob').length === 8";

    int waited = 0;
    Session session ({
        { "the page is shown", [&] (Session& s) { return s.askUntilTrue (view, onOwnPage); } },
        { "a script points the view elsewhere", [&] (Session&)
          {
              view.evaluateJavascript ("location.href = 'https://example.invalid/'; 0", [] (auto) {});
              return true;
          } },
        { "a second passes", [&] (Session&) { return ++waited > 20; } },
        { "the page is still there", [&] (Session& s) { return s.askUntilTrue (view, onOwnPage); } },
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    EXPECT_EQ (session.failedStep, juce::String());
}

TEST (RealWebView, EditorIsFixedAt700By125)
{
    VChorusAudioProcessor processor;
    VChorusAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 700);
    EXPECT_EQ (editor.getHeight(), 125);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (editor.getWebView().getBounds(), editor.getLocalBounds());
}

int main (int argc, char** argv)
{
    // JUCE runs the web view in a child process: a copy of this program started with
    // this flag, as it starts a standalone app's.
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::createTempFile ("vchorus-webview-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_DATA_HOME"); // presets go to the data folder below that home

    juce::initialiseJuce_GUI();
    const auto result = RUN_ALL_TESTS();
    home.deleteRecursively();

    // JUCE's shutdown unloads the GTK libraries it opened while GLib's own threads may
    // still run code in them, which crashes now and then after every test has passed.
    // The verdict is in; leave without that shutdown.
    std::fflush (nullptr);
    std::_Exit (result);
}
