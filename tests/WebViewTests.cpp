// The editor's real page in a real web view (WebKitGTK under Xvfb), driven through the
// same native functions the preset bar uses.
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
/** Runs a script in the page, then polls an expression until it yields a string, all
    from timer callbacks on the message loop, which it stops when done or out of time. */
class PageDriver : private juce::Timer
{
public:
    PageDriver (juce::WebBrowserComponent& view, juce::String scriptToRun, juce::String resultExpression)
        : webView (view), script (std::move (scriptToRun)), resultExpr (std::move (resultExpression))
    {
        startTimer (100);
    }

    juce::String result, lastError;
    bool timedOut = false;
    bool pageReady() const noexcept { return scriptStarted; }

private:
    void timerCallback() override
    {
        if (++ticks > 300)
            return finish (true);

        if (waiting)
            return;

        waiting = true;
        const auto expression = scriptStarted ? resultExpr : juce::String ("typeof window.__JUCE__ === 'object' && document.readyState === 'complete'");
        webView.evaluateJavascript (expression, [this] (juce::WebBrowserComponent::EvaluationResult evaluation)
        {
            waiting = false;
            const auto* value = evaluation.getResult();
            if (value == nullptr)
            {
                if (auto* error = evaluation.getError())
                    lastError = error->message;
                return;
            }

            if (! scriptStarted)
            {
                if ((bool) *value)
                {
                    scriptStarted = true;
                    // With a callback, even if unused: JUCE's Linux view pairs every
                    // evaluation's answer with the oldest waiting callback.
                    webView.evaluateJavascript (script, [] (auto) {});
                }
            }
            else if (value->isVoid() || value->isUndefined() || value->toString().startsWith ("failed"))
            {
                // The page was loaded afresh meanwhile (JUCE reloads it as the view is
                // shown), under or after the script: run it again in the new page.
                lastError = value->toString();
                scriptStarted = false;
            }
            else if (value->isString())
            {
                result = value->toString();
                finish (false);
            }
        });
    }

    void finish (bool outOfTime)
    {
        timedOut = outOfTime;
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    juce::WebBrowserComponent& webView;
    juce::String script, resultExpr;
    int ticks = 0;
    bool waiting = false, scriptStarted = false;
};
} // namespace

TEST (RealWebView, NonAsciiPresetNameRoundTripsThroughThePage)
{
    const juce::String name = juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\x9c" "ber \xe5\x90\x88\xe5\x94\xb1");

    VChorusAudioProcessor processor;
    VChorusAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);

    // Page to plug-in carries the name in a call; plug-in to page carries it back in
    // two results. Either direction breaking stalls the page and runs out the clock.
    const auto script = R"(window.__vcResult = 0;
import(document.baseURI + "js/juce/index.js").then(async (juce) => {
  const name = )" + juce::JSON::toString (name) + R"(;
  const saved = await juce.getNativeFunction("savePreset")(name);
  const current = await juce.getNativeFunction("getCurrentPreset")();
  const list = await juce.getNativeFunction("getPresetList")();
  window.__vcResult = JSON.stringify({ saved, current, listed: list.includes(name) });
}).catch((error) => { window.__vcResult = "failed: " + error; });)";

    PageDriver driver (editor.getWebView(), script, "window.__vcResult");
    juce::MessageManager::getInstance()->runDispatchLoop();

    ASSERT_FALSE (driver.timedOut) << "the page never answered (page ready: " << driver.pageReady() << ", last error: " << driver.lastError << ")";
    const auto answer = juce::JSON::parse (driver.result);
    EXPECT_TRUE ((bool) answer["saved"]) << driver.result;
    EXPECT_EQ (answer["current"].toString(), name) << driver.result;
    EXPECT_TRUE ((bool) answer["listed"]) << driver.result;
    EXPECT_EQ (processor.presetManager.currentPresetName, name);
    EXPECT_TRUE (processor.presetManager.getUserFolder().getChildFile (name + ".json").existsAsFile());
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

    juce::initialiseJuce_GUI();
    const auto result = RUN_ALL_TESTS();
    home.deleteRecursively();

    // JUCE's shutdown unloads the GTK libraries it opened while GLib's own threads may
    // still run code in them, which crashes now and then after every test has passed.
    // The verdict is in; leave without that shutdown.
    std::fflush (nullptr);
    std::_Exit (result);
}
