// SPDX-License-Identifier: AGPL-3.0-or-later
// A plug-in host reduced to what a user sees: the built plug-in's editor in a window of
// its own ("V-Chorus host"), with --audio audio running on its own thread, until SIGUSR1
// or SIGTERM. SIGUSR2 closes the editor and leaves the host running, which shows what
// the host costs by itself; with --no-editor the window holds an empty component of the
// editor's size instead, which shows what the host takes when no editor ever opened.
// Then it prints each parameter as "name=value" (0..1, as the host sees them) and exits
// 0. Scripts drive the window from outside, as a window manager or a DAW would.
// Usage: editor-host VST3|LV2 <bundle> [--audio] [--no-editor]

#include "AudioThread.h"
#include "PluginLoader.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace
{
volatile std::sig_atomic_t quitRequested = 0, closeRequested = 0;

void requestQuit (int) { quitRequested = 1; }
void requestClose (int) { closeRequested = 1; }

// JUCE's hosting sets a window property with atom 0 while it embeds an editor; Xlib's
// default handler would end the process for it. Hosts tolerate it, and so does this one.
int tolerateXErrors (Display*, XErrorEvent*) { return 0; }

class SignalWatcher : private juce::Timer
{
public:
    explicit SignalWatcher (std::function<void()> closeEditor) : close (std::move (closeEditor)) { startTimer (100); }

private:
    void timerCallback() override
    {
        if (std::exchange (closeRequested, 0) != 0)
            close();
        if (quitRequested != 0)
            juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::function<void()> close;
};
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray options;
    for (int i = 3; i < argc; ++i)
        options.add (argv[i]);
    const auto withAudio = options.contains ("--audio");
    const auto withEditor = ! options.contains ("--no-editor");
    options.removeString ("--audio");
    options.removeString ("--no-editor");
    if (argc < 3 || ! options.isEmpty())
    {
        std::fprintf (stderr, "usage: %s VST3|LV2 <bundle> [--audio] [--no-editor]\n", argv[0]);
        return 2;
    }

    std::signal (SIGUSR1, requestQuit);
    std::signal (SIGTERM, requestQuit);
    std::signal (SIGUSR2, requestClose);

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (argv[1], argv[2], 48000.0, 512);
    if (loaded.instance == nullptr)
    {
        std::fprintf (stderr, "could not load %s: %s\n", argv[2], loaded.error.toRawUTF8());
        return 2;
    }

    auto& instance = *loaded.instance;
    {
        std::optional<vchorus::host::AudioThread> audio;
        if (withAudio)
            audio.emplace (instance);
        std::unique_ptr<juce::Component> editor;
        if (withEditor)
            editor.reset (instance.createEditorIfNeeded());
        else
            editor = std::make_unique<juce::Component>();
        if (editor == nullptr)
        {
            std::fprintf (stderr, "the plug-in gave no editor\n");
            return 2;
        }
        if (! withEditor)
            editor->setSize (700, 125);

        XSetErrorHandler (tolerateXErrors);
        auto window = std::make_unique<juce::DocumentWindow> ("V-Chorus host", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);

        const auto closeEditor = [&]
        {
            if (window != nullptr)
                window->clearContentComponent();
            window.reset();
            editor.reset();
        };
        SignalWatcher signalWatcher (closeEditor);
        juce::MessageManager::getInstance()->runDispatchLoop();
        closeEditor();
    }

    for (auto* parameter : instance.getParameters())
        std::printf ("%s=%g\n", parameter->getName (64).toRawUTF8(), (double) parameter->getValue());
    return 0;
}
