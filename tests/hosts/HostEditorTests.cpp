// The plug-in's editor opened and closed by a host: JUCE's hosting puts the built
// VST3's or LV2's editor in a window on the (virtual) screen, lets it run, and closes it.

#include "PluginLoader.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
struct Format
{
    const char* name;
    const char* path;
};

void PrintTo (const Format& format, std::ostream* os) { *os << format.name; }

/** Calls the step every tick on the message thread until it returns true, then leaves
    the dispatch loop; a host's windows only live while that loop runs. */
class Steps : private juce::Timer
{
public:
    explicit Steps (std::function<bool()> stepToRun) : step (std::move (stepToRun)) { startTimer (100); }

private:
    void timerCallback() override
    {
        if (step())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    std::function<bool()> step;
};

// While JUCE's host embeds the plug-in's editor (VST3 and LV2 alike), a window property
// is set with atom 0 (BadAtom in X_ChangeProperty), and Xlib's default handler, which
// ends the process, is then the one in force. Hosts tolerate the error; so does this test.
int badAtomErrors = 0;
int tolerateBadAtom (Display*, XErrorEvent* event)
{
    if (event->error_code == BadAtom)
        ++badAtomErrors;
    return 0;
}

/** Mean and spread of the grey levels (0..1) the screen shows in an area. */
std::pair<double, double> screenBrightness (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return { 0.0, 0.0 };

    // Pixels become colours through the screen's colour map, so any depth of virtual
    // screen will do (xvfb-run's default is 8 bits).
    std::map<unsigned long, double> greys;
    const auto greyOf = [&] (unsigned long pixel)
    {
        if (auto known = greys.find (pixel); known != greys.end())
            return known->second;
        XColor colour {};
        colour.pixel = pixel;
        XQueryColor (display, DefaultColormap (display, DefaultScreen (display)), &colour);
        return greys[pixel] = (0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue) / 65535.0;
    };

    double sum = 0.0, sumOfSquares = 0.0;
    int count = 0;
    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto grey = greyOf (XGetPixel (image, x, y));
                sum += grey;
                sumOfSquares += grey * grey;
                ++count;
            }
        XDestroyImage (image);
    }
    XCloseDisplay (display);

    if (count == 0)
        return { 0.0, 0.0 };
    const auto mean = sum / count;
    return { mean, std::sqrt (juce::jmax (0.0, sumOfSquares / count - mean * mean)) };
}

class HostEditor : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P (HostEditor, OpensAtItsSizeAndClosesTwice)
{
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    ASSERT_TRUE (instance.hasEditor());

    // Open, wait for the page to paint (ten seconds at most), look, close; twice, as a
    // user opens the window again. A page that painted shows the aged paper: mid-to-light
    // and textured, neither the black of an empty editor nor a blank web view's flat white.
    constexpr int ticksToPaint = 100;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    int tick = 0, openings = 0;
    struct Look
    {
        juce::Rectangle<int> bounds;
        bool showing, painted, closed;
        double mean, spread;
    };
    std::vector<Look> looks;

    Steps steps ([&]
                 {
                     XSetErrorHandler (tolerateBadAtom);
                     if (tick++ == 0)
                     {
                         editor.reset (instance.createEditorIfNeeded());
                         if (editor == nullptr)
                             return true;
                         window = std::make_unique<juce::DocumentWindow> ("V-Chorus", juce::Colours::black, 0);
                         window->setUsingNativeTitleBar (true);
                         window->setContentNonOwned (editor.get(), true);
                         window->setTopLeftPosition (40, 40);
                         window->setVisible (true);
                         return false;
                     }

                     const auto [mean, spread] = screenBrightness (editor->getScreenBounds().reduced (0, 10));
                     const auto painted = mean > 0.45 && mean < 0.95 && spread > 0.02;
                     if (! painted && tick < ticksToPaint)
                         return false;

                     looks.push_back ({ editor->getLocalBounds(), editor->isShowing(), painted, false, mean, spread });
                     window->clearContentComponent();
                     window.reset();
                     editor.reset();
                     looks.back().closed = instance.getActiveEditor() == nullptr;
                     tick = 0;
                     return ++openings == 2;
                 });
    juce::MessageManager::getInstance()->runDispatchLoop();

    ASSERT_EQ (openings, 2) << "the host got no editor";
    for (const auto& look : looks)
    {
        EXPECT_TRUE (look.showing);
        EXPECT_EQ (look.bounds, juce::Rectangle<int> (700, 125));
        EXPECT_TRUE (look.painted) << "brightness " << look.mean << ", spread " << look.spread;
        EXPECT_TRUE (look.closed);
        std::cout << "editor showed the page: brightness " << look.mean << ", spread " << look.spread << "\n";
    }
    std::cout << "BadAtom errors tolerated: " << badAtomErrors << "\n";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostEditor,
                          ::testing::Values (Format { "VST3", VCHORUS_VST3_PATH }, Format { "LV2", VCHORUS_LV2_PATH }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
