// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "PresetBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** A web view that stays on the page compiled into the plug-in: a link or a script
    that tries to take it elsewhere is refused. */
class SinglePageBrowser : public juce::WebBrowserComponent
{
public:
    using WebBrowserComponent::WebBrowserComponent;

    bool pageAboutToLoad (const juce::String& newURL) override { return newURL == getResourceProviderRoot(); }
};

/** The plug-in window: a web view filling a fixed 700 x 125 editor, showing the page
    compiled into the plug-in. The knobs reach the parameters through slider relays;
    the preset bar calls the native functions of PresetBridge.

    A web view keeps a page process and WebKit's web and network processes, over 200 MB,
    for as long as it lives, and hosts such as Ardour only hide a plug-in window they
    close. So once the editor has been out of sight for a while the page goes, with its
    processes, and when the editor shows again a new page opens, drawn from the
    parameters and the current preset as on a new opening. A short hide keeps the page,
    which only stops drawing, and the LFO's dot goes on where it stopped. */
class VChorusAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::ChangeListener,
                                    private juce::Timer
{
public:
    explicit VChorusAudioProcessorEditor (VChorusAudioProcessor&);
    ~VChorusAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Serves the embedded page, scripts and images by URL path. */
    static std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);

    static constexpr int width = 700;
    static constexpr int height = 125;

    /** For tests that drive the real page; only while the page is open. */
    juce::WebBrowserComponent& getWebView() noexcept;

    /** Whether the page and its processes are there (they go once the editor has been
        out of sight for releaseDelay()). */
    bool hasPage() const noexcept { return page != nullptr; }

    /** How long the editor stays out of sight before its page goes: 30 s, or the seconds
        in VCHORUS_EDITOR_RELEASE_SECONDS (for tests). */
    static juce::RelativeTime releaseDelay();

    /** False when the platform's web view could not start (no WebKitGTK on Linux):
        the editor then says what to install instead of showing a blank view. */
    bool isShowingPage() const noexcept { return showingPage; }

    /** The event the page hears when the host set a state or a program. */
    static inline const juce::Identifier presetChangedEvent { "presetChanged" };

private:
    struct Page;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void openPage();
    juce::WebBrowserComponent::Options makeWebViewOptions (Page&);
    void launchDialog (const PresetBridge::DialogRequest& request, std::function<void (const juce::File&)> onClose);

    VChorusAudioProcessor& processorRef;

    // Declared before the web view, which calls it, so it outlives the view.
    PresetBridge presetBridge;

    std::unique_ptr<Page> page;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool showingPage = false;
    bool dialogOpen = false;
    const juce::RelativeTime hiddenPageLifetime = releaseDelay();
    std::optional<juce::Time> outOfSightSince;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VChorusAudioProcessorEditor)
};
