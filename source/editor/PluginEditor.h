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
    the preset bar calls the native functions of PresetBridge. */
class VChorusAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::ChangeListener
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

    /** For tests that drive the real page. */
    juce::WebBrowserComponent& getWebView() noexcept { return *webView; }

    /** False when the platform's web view could not start (no WebKitGTK on Linux):
        the editor then says what to install instead of showing a blank view. */
    bool isShowingPage() const noexcept { return showingPage; }

    /** The event the page hears when the host set a state or a program. */
    static inline const juce::Identifier presetChangedEvent { "presetChanged" };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::WebBrowserComponent::Options makeWebViewOptions();
    void launchDialog (const PresetBridge::DialogRequest& request, std::function<void (const juce::File&)> onClose);

    VChorusAudioProcessor& processorRef;

    // Declared before the web view, which calls it, so it outlives the view.
    PresetBridge presetBridge;

    // Relays before the web view, the view before the attachments: the view takes its
    // options from the relays, and the attachments talk to the page through both.
    std::unique_ptr<juce::WebSliderRelay> rateRelay, depthRelay, voicesRelay, spreadRelay, widthRelay, toneRelay, mixRelay, driveRelay;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    std::array<std::unique_ptr<juce::WebSliderParameterAttachment>, vchorus::parameterCount> attachments;

    /** The relays in the parameter table's order, each created with its parameter's ID. */
    std::array<std::unique_ptr<juce::WebSliderRelay>*, vchorus::parameterCount> relaysInTableOrder();
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool showingPage = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VChorusAudioProcessorEditor)
};
