// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"
#include "Diagnostics.h"
#include "WindowVisibility.h"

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

/** The page and what ties it to the parameters: a relay per parameter, the web view,
    and the attachments. Relays before the view, the view before the attachments: the
    view takes its options from the relays, and the attachments talk to the page
    through both. */
struct VChorusAudioProcessorEditor::Page
{
    // One relay per parameter, named by its ID: the page finds its knobs' states by these names.
    std::array<std::unique_ptr<juce::WebSliderRelay>, vchorus::parameterCount> relays;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    std::array<std::unique_ptr<juce::WebSliderParameterAttachment>, vchorus::parameterCount> attachments;
};

VChorusAudioProcessorEditor::VChorusAudioProcessorEditor (VChorusAudioProcessor& p)
    : AudioProcessorEditor (&p),
      processorRef (p),
      presetBridge (
          p.presetManager,
          [this] (const auto& request, auto onClose) { launchDialog (request, std::move (onClose)); },
          [this] { processorRef.currentPresetChangedByEditor(); })
{
    openPage();
    // The platform's view arrives as the browser's child component; without WebKitGTK
    // JUCE starts no page process and adds none, and would show a blank white area.
    showingPage = page->webView->getNumChildComponents() > 0;
    page->webView->setVisible (showingPage);

    processorRef.presetChangedByHost.addChangeListener (this);
    setSize (width, height);

    if (showingPage)
        startTimer (500);
}

VChorusAudioProcessorEditor::~VChorusAudioProcessorEditor()
{
    processorRef.presetChangedByHost.removeChangeListener (this);
}

juce::RelativeTime VChorusAudioProcessorEditor::releaseDelay()
{
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("VCHORUS_EDITOR_RELEASE_SECONDS", {});
    return juce::RelativeTime::seconds (seconds.isNotEmpty() ? juce::jmax (0.0, seconds.getDoubleValue()) : 30.0);
}

juce::WebBrowserComponent& VChorusAudioProcessorEditor::getWebView() noexcept
{
    jassert (page != nullptr);
    return *page->webView;
}

void VChorusAudioProcessorEditor::openPage()
{
    page = std::make_unique<Page>();
    for (size_t i = 0; i < page->relays.size(); ++i)
        page->relays[i] = std::make_unique<juce::WebSliderRelay> (vchorus::parameterTable[i].id);

    page->webView = std::make_unique<SinglePageBrowser> (makeWebViewOptions (*page));
    addAndMakeVisible (*page->webView);
    page->webView->setBounds (getLocalBounds());

    for (size_t i = 0; i < page->relays.size(); ++i)
        page->attachments[i] = std::make_unique<juce::WebSliderParameterAttachment> (
            *processorRef.parameters.getParameter (vchorus::parameterTable[i].id), *page->relays[i], nullptr);

    if (page->webView->getNumChildComponents() > 0)
        page->webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

void VChorusAudioProcessorEditor::timerCallback()
{
    if (vchorus::isOnScreen (*this))
    {
        outOfSightSince.reset();
        if (page == nullptr)
            openPage();
        return;
    }

    const auto now = juce::Time::getCurrentTime();
    if (! outOfSightSince.has_value())
        outOfSightSince = now;
    else if (page != nullptr && now - *outOfSightSince >= hiddenPageLifetime && ! dialogOpen)
        page.reset(); // a dialog's answer goes back to the page that asked: it stays until then
}

// The knobs follow the parameters by themselves; the preset bar asks the plug-in again.
// A page that is gone reads the preset afresh when it opens.
void VChorusAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (showingPage && page != nullptr)
        page->webView->emitEventIfBrowserIsVisible (presetChangedEvent, juce::var (new juce::DynamicObject()));
}

juce::WebBrowserComponent::Options VChorusAudioProcessorEditor::makeWebViewOptions (Page& newPage)
{
    auto options = juce::WebBrowserComponent::Options {}
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                       .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const auto& path) { return provideResource (path); });

    for (auto& relay : newPage.relays)
        options = options.withOptionsFrom (*relay);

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

    dialogOpen = true;
    fileChooser->launchAsync (dialogFlags, [this, closed = std::move (onClose)] (const juce::FileChooser& chooser)
                              {
                                  dialogOpen = false;
                                  closed (chooser.getResults().isEmpty() ? juce::File() : chooser.getResults().getFirst());
                              });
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
    if (page != nullptr)
        page->webView->setBounds (getLocalBounds());
}
