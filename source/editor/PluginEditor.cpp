// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"
#include "Diagnostics.h"

#include <BinaryData.h>

namespace
{
#if JUCE_LINUX
const juce::String webViewMissingMessage { "V-Chorus needs WebKitGTK to show its controls: install the package libwebkit2gtk-4.1-0; "
                                           "until then it processes audio normally, and the host can still automate every parameter." };
#else
const juce::String webViewMissingMessage { "V-Chorus could not start the system's web view to show its controls; "
                                           "it processes audio normally, and the host can still automate every parameter." };
#endif

struct ServedResource
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
};

// Every path the page, its module and JUCE's script refer to, matched whole.
const ServedResource servedResources[] = {
    { "/", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
    { "/index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
    { "/js/juce/index.js", BinaryData::index_js, BinaryData::index_jsSize, "application/javascript" },
    { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "application/javascript" },
    { "/img/paper1.jpg", BinaryData::paper1_jpg, BinaryData::paper1_jpgSize, "image/jpeg" },
    { "/img/insects.png", BinaryData::insects_png, BinaryData::insects_pngSize, "image/png" },
    { "/modules/preset-manager.js", BinaryData::presetmanager_js, BinaryData::presetmanager_jsSize, "application/javascript" },
};
} // namespace

std::optional<juce::WebBrowserComponent::Resource> VChorusAudioProcessorEditor::provideResource (const juce::String& path)
{
    for (const auto& resource : servedResources)
    {
        if (path == resource.path)
        {
            const auto* bytes = reinterpret_cast<const std::byte*> (resource.data);
            return juce::WebBrowserComponent::Resource { std::vector<std::byte> (bytes, bytes + resource.size), resource.mimeType };
        }
    }

    vchorus::writeDiagnosticLine ("Resource not found: " + path);
    return std::nullopt;
}

VChorusAudioProcessorEditor::VChorusAudioProcessorEditor (VChorusAudioProcessor& p)
    : AudioProcessorEditor (&p),
      processorRef (p),
      presetBridge (
          p.presetManager,
          [this] (const auto& request, auto onClose) { launchDialog (request, std::move (onClose)); },
          [this] { processorRef.currentPresetChangedByEditor(); })
{
    // One relay per parameter, named by its ID: the page finds its knobs' states by these names.
    const auto relays = relaysInTableOrder();
    for (size_t i = 0; i < relays.size(); ++i)
        *relays[i] = std::make_unique<juce::WebSliderRelay> (vchorus::parameterTable[i].id);

    webView = std::make_unique<SinglePageBrowser> (makeWebViewOptions());
    // The platform's view arrives as the browser's child component; without WebKitGTK
    // JUCE starts no page process and adds none, and would show a blank white area.
    showingPage = webView->getNumChildComponents() > 0;
    addChildComponent (*webView);
    webView->setVisible (showingPage);

    for (size_t i = 0; i < relays.size(); ++i)
        attachments[i] = std::make_unique<juce::WebSliderParameterAttachment> (*processorRef.parameters.getParameter (vchorus::parameterTable[i].id),
                                                                               **relays[i],
                                                                               nullptr);

    if (showingPage)
        webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    processorRef.presetChangedByHost.addChangeListener (this);
    setSize (width, height);
}

VChorusAudioProcessorEditor::~VChorusAudioProcessorEditor()
{
    processorRef.presetChangedByHost.removeChangeListener (this);
}

// The knobs follow the parameters by themselves; the preset bar asks the plug-in again.
void VChorusAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (showingPage)
        webView->emitEventIfBrowserIsVisible (presetChangedEvent, juce::var (new juce::DynamicObject()));
}

std::array<std::unique_ptr<juce::WebSliderRelay>*, vchorus::parameterCount> VChorusAudioProcessorEditor::relaysInTableOrder()
{
    static_assert (vchorus::parameterIndex ("rate") == 0 && vchorus::parameterIndex ("depth") == 1 && vchorus::parameterIndex ("voices") == 2
                       && vchorus::parameterIndex ("spread") == 3 && vchorus::parameterIndex ("width") == 4 && vchorus::parameterIndex ("tone") == 5
                       && vchorus::parameterIndex ("mix") == 6 && vchorus::parameterIndex ("drive") == 7,
                   "the relay members listed below follow the parameter table's order");
    static_assert (vchorus::parameterCount == 8, "one relay member per parameter: a new parameter needs its own");
    return { &rateRelay, &depthRelay, &voicesRelay, &spreadRelay, &widthRelay, &toneRelay, &mixRelay, &driveRelay };
}

juce::WebBrowserComponent::Options VChorusAudioProcessorEditor::makeWebViewOptions()
{
    auto options = juce::WebBrowserComponent::Options {}
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                       .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const auto& path) { return provideResource (path); });

    for (auto* relay : relaysInTableOrder())
        options = options.withOptionsFrom (**relay);

    for (const auto& name : PresetBridge::functionNames())
        options = options.withNativeFunction (name, [this, name] (const juce::Array<juce::var>& arguments, auto completion)
                                              { presetBridge.invoke (name, arguments, std::move (completion)); });

    return options;
}

void VChorusAudioProcessorEditor::launchDialog (const PresetBridge::DialogRequest& request, std::function<void (const juce::File&)> onClose)
{
    // A new dialog replaces any open one; destroying that one drops its pending callback.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startFolder, "*.json", true, false, nullptr);

    const auto dialogFlags = juce::FileBrowserComponent::canSelectFiles
                       | (request.saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode);

    fileChooser->launchAsync (dialogFlags, [closed = std::move (onClose)] (const juce::FileChooser& chooser)
                              { closed (chooser.getResults().isEmpty() ? juce::File() : chooser.getResults().getFirst()); });
}

void VChorusAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (showingPage)
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    g.fillAll (juce::Colour (0xfff5e6d3));
    g.setColour (juce::Colour (0xff3c2f2f));
    g.setFont (juce::FontOptions (15.0f));
    g.drawFittedText (webViewMissingMessage, getLocalBounds().reduced (24, 16), juce::Justification::centred, 4);
}

void VChorusAudioProcessorEditor::resized()
{
    webView->setBounds (getLocalBounds());
}
