// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's editor opened and closed by a host: JUCE's hosting puts the built
// VST3's or LV2's editor in a window on the (virtual) screen, lets it run, and closes it.

// Before X's headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

// For the host's own X connection (juce::XWindowSystem), told apart from the plug-in's.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "AudioThread.h"
#include "PluginLoader.h"

#include <mutex>
#include <sstream>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// X's event-type macro would rename juce::KeyPress.
#undef KeyPress

namespace
{
struct Format
{
    const char* name;
    const char* path;
};

void PrintTo (const Format& format, std::ostream* os) { *os << format.name; }

/** Calls the step every tick on the message thread until it returns true; a host's
    windows only live while messages are dispatched. JUCE's dispatch loop, once told to
    stop, never runs again in that process, so a host that runs several sessions of
    steps (a plug-in removed and inserted again) dispatches in short turns instead. */
class Steps : private juce::Timer
{
public:
    explicit Steps (std::function<bool()> stepToRun) : step (std::move (stepToRun)) { startTimer (100); }

    void run()
    {
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

private:
    void timerCallback() override
    {
        if (step())
        {
            stopTimer();
            finished = true;
        }
    }

    std::function<bool()> step;
    bool finished = false;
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

/** What the screen shows in an area: grey levels (0..1) and the pixels in the knobs'
    green. The page draws its vines at the plug-in's values only once the plug-in has
    answered its first messages; before that every vine is a quarter ring. */
struct ScreenLook
{
    double mean = 0.0, spread = 0.0;
    int vineGreen = 0;
    juce::Image image;
};

ScreenLook lookAtScreen (juce::Rectangle<int> area)
{
    ScreenLook look;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return look;

    // Pixels become colours through the screen's colour map, so any depth of virtual
    // screen will do (xvfb-run's default is 8 bits).
    std::map<unsigned long, juce::Colour> colours;
    const auto colourOf = [&] (unsigned long pixel)
    {
        if (auto known = colours.find (pixel); known != colours.end())
            return known->second;
        XColor colour {};
        colour.pixel = pixel;
        XQueryColor (display, DefaultColormap (display, DefaultScreen (display)), &colour);
        return colours[pixel] = juce::Colour ((juce::uint8) (colour.red >> 8), (juce::uint8) (colour.green >> 8), (juce::uint8) (colour.blue >> 8));
    };
    const auto isVineGreen = [] (juce::Colour c)
    { return std::abs (c.getRed() - 0x5a) <= 24 && std::abs (c.getGreen() - 0x7a) <= 24 && std::abs (c.getBlue() - 0x6a) <= 24; };

    double sum = 0.0, sumOfSquares = 0.0;
    int count = 0;
    look.image = juce::Image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto colour = colourOf (XGetPixel (image, x, y));
                look.image.setPixelAt (x, y, colour);
                const auto grey = (0.299 * colour.getRed() + 0.587 * colour.getGreen() + 0.114 * colour.getBlue()) / 255.0;
                sum += grey;
                sumOfSquares += grey * grey;
                look.vineGreen += isVineGreen (colour) ? 1 : 0;
                ++count;
            }
        XDestroyImage (image);
    }
    XCloseDisplay (display);

    if (count > 0)
    {
        look.mean = sum / count;
        look.spread = std::sqrt (juce::jmax (0.0, sumOfSquares / count - look.mean * look.mean));
    }
    return look;
}

/** Mean grey level (0..1) of part of a captured image. */
double lookAtScreenImage (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return area.isEmpty() ? 0.0 : sum / area.getWidth() / area.getHeight();
}

// The page with the plug-in's default values shows about 1560 pixels of the vines' green
// at 700 x 125; the vines at 0 and the LFO ring, all a page shows without answers, about 840.
constexpr int vineGreenWithPluginValues = 1200;

/** A page that painted shows the aged paper: mid-to-light and textured, neither the
    black of an empty editor nor a blank web view's flat white; and it shows the values
    the plug-in sent it. */
bool showsLivePage (const ScreenLook& look, double scale = 1.0)
{
    return look.mean > 0.45 && look.mean < 0.95 && look.spread > 0.02 && look.vineGreen > vineGreenWithPluginValues * scale * scale;
}

// How long a page may take to show, in 100 ms ticks. It takes one to three seconds; a
// busy machine (a build beside the tests) or a window of the test before still going
// away can make it far longer, and a page that never shows fails the same after 30 s.
constexpr int ticksToPaint = 300;

/** The plug-in's editor in a host's window on the screen, at (40, 40). */
struct HostWindow
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    /** False when the plug-in gives no editor. A scale other than 1 is the host asking
        for a content scale, as it does on a HiDPI screen. */
    bool open (juce::AudioPluginInstance& instance, float scale = 1.0f)
    {
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        if (! juce::exactlyEqual (scale, 1.0f))
            editor->setScaleFactor (scale);
        window = std::make_unique<juce::DocumentWindow> ("V-Chorus", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        return true;
    }

    void close()
    {
        window->clearContentComponent();
        window.reset();
        editor.reset();
    }
};

class HostEditor : public ::testing::TestWithParam<Format>
{
};

/** One tick of opening the editor and waiting for its page: opens it on the first tick,
    then looks at the screen until the page shows or the time is up. Answers nothing while
    it waits, else whether the host got an editor and, if it did, what the screen showed. */
struct Opening
{
    bool opened = false;
    ScreenLook screen;
    bool painted = false;
};

std::optional<Opening> openAndLook (HostWindow& host, juce::AudioPluginInstance& instance, int& tick)
{
    XSetErrorHandler (tolerateBadAtom);
    if (tick++ == 0)
        return host.open (instance) ? std::nullopt : std::optional<Opening> (Opening {});

    Opening opening { true, lookAtScreen (host.editor->getScreenBounds()), false };
    opening.painted = showsLivePage (opening.screen);
    if (! opening.painted && tick < ticksToPaint)
        return std::nullopt;
    return opening;
}
} // namespace

TEST_P (HostEditor, OpensAtItsSizeAndClosesTwice)
{
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    ASSERT_TRUE (instance.hasEditor());

    // Open, wait for the page to paint (see ticksToPaint), look, close; twice, as a
    // user opens the window again.
    HostWindow host;
    int tick = 0, openings = 0;
    struct Look
    {
        juce::Rectangle<int> bounds;
        bool showing, painted, closed;
        ScreenLook screen;
    };
    std::vector<Look> looks;

    Steps steps ([&]
                 {
                     const auto opening = openAndLook (host, instance, tick);
                     if (! opening.has_value())
                         return false;
                     if (! opening->opened)
                         return true;

                     looks.push_back ({ host.editor->getLocalBounds(), host.editor->isShowing(), opening->painted, false, opening->screen });
                     host.close();
                     looks.back().closed = instance.getActiveEditor() == nullptr;
                     tick = 0;
                     return ++openings == 2;
                 });
    steps.run();

    ASSERT_EQ (openings, 2) << "the host got no editor";
    for (const auto& look : looks)
    {
        EXPECT_TRUE (look.showing);
        EXPECT_EQ (look.bounds, juce::Rectangle<int> (700, 125));
        EXPECT_TRUE (look.painted) << "brightness " << look.screen.mean << ", spread " << look.screen.spread << ", vine green " << look.screen.vineGreen;
        EXPECT_TRUE (look.closed);
        std::cout << "editor showed the page: brightness " << look.screen.mean << ", spread " << look.screen.spread << ", vine green " << look.screen.vineGreen << "\n";
    }
    std::cout << "BadAtom errors tolerated: " << badAtomErrors << "\n";
}

/** A connection of its own to the X server, as another client has: a user's real
    pointer and keyboard, or a look at the windows. */
void fakeInput (const std::function<void (Display*)>& act)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        act (display);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

/** The X windows below a window, each with its size, place and whether it is mapped:
    where a chain of embedded windows stops showing. */
void printWindowTree (Display* display, Window window, int depth = 0)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    static const char* mapStates[] = { "unmapped", "unviewable", "viewable" };
    std::cout << std::string ((size_t) depth * 2, ' ') << "0x" << std::hex << window << std::dec << " " << attributes.width << "x"
              << attributes.height << "+" << attributes.x << "+" << attributes.y << " " << mapStates[juce::jlimit (0, 2, attributes.map_state)] << "\n";

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            printWindowTree (display, children[i], depth + 1);
        XFree (children);
    }
}

void printWindowTree (juce::Component& component)
{
    if (auto* peer = component.getPeer())
        fakeInput ([&] (Display* display) { printWindowTree (display, (Window) peer->getNativeHandle()); });
}

/** Resident memory of this process, in MB. */
double residentMegabytes()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;
    return 0.0;
}

/** Processes of WebKit or of a page process still running that started after the given
    moment (seconds since boot, as /proc counts them). */
juce::StringArray processesLeftSince (double startedAfter)
{
    juce::StringArray left;
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto isPageProcess = entry.getFile().getChildFile ("cmdline").loadFileAsString().contains ("--juce-gtkwebkitfork-child");
        if (! (name.startsWith ("WebKit") || isPageProcess))
            continue;
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (") ", false, false), " ", "");
        if (fields.size() > 19 && fields[19].getDoubleValue() / ticksPerSecond > startedAfter)
            left.add (entry.getFile().getFileName() + " " + name);
    }
    return left;
}

double secondsSinceBoot()
{
    return juce::File ("/proc/uptime").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

// A user opens and closes the editor many times in a session while audio runs. Every
// opening must show the page (not a black or blank window), nothing may be left running
// once it closes, and the host's memory must not creep up with each one.
// VCHORUS_EDITOR_OPENINGS sets how many (scripts/soak.sh asks for a hundred).
TEST_P (HostEditor, ShowsThePageEveryTimeItOpensWhileAudioRuns)
{
    const auto openingsWanted = juce::jmax (3, juce::SystemStats::getEnvironmentVariable ("VCHORUS_EDITOR_OPENINGS", "10").getIntValue());
    const auto testStarted = secondsSinceBoot();

    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    vchorus::host::AudioThread audio (instance);

    HostWindow host;
    int tick = 0, openings = 0;
    std::vector<int> blankOpenings;
    double residentAfterSecond = 0.0, residentAfterLast = 0.0;

    Steps steps ([&]
                 {
                     const auto opening = openAndLook (host, instance, tick);
                     if (! opening.has_value())
                         return false;
                     if (! opening->opened)
                         return true;
                     if (! opening->painted)
                     {
                         const auto& screen = opening->screen;
                         blankOpenings.push_back (openings + 1);
                         std::cout << "opening " << openings + 1 << " showed no page: brightness " << screen.mean << ", spread " << screen.spread
                                   << ", vine green " << screen.vineGreen << "; its windows:\n";
                         printWindowTree (*host.window);
                     }

                     host.close();
                     tick = 0;
                     ++openings;
                     if (openings == 2)
                         residentAfterSecond = residentMegabytes();
                     if (openings < openingsWanted)
                         return false;
                     residentAfterLast = residentMegabytes();
                     return true;
                 });
    steps.run();

    ASSERT_EQ (openings, openingsWanted) << "the host got no editor";
    std::cout << GetParam().name << ": " << openings << " openings, " << blankOpenings.size() << " without the page; resident memory "
              << residentAfterSecond << " MB after the second closing, " << residentAfterLast << " MB after the last\n";
    EXPECT_TRUE (blankOpenings.empty()) << blankOpenings.size() << " of " << openings << " openings showed no page";
    EXPECT_LE (residentAfterLast - residentAfterSecond, 20.0) << "the host's memory grows with each opening";

    // The page process and WebKit's go with the editor; WebKit's may take some seconds.
    auto left = processesLeftSince (testStarted);
    for (int wait = 0; wait < 150 && ! left.isEmpty(); ++wait, left = processesLeftSince (testStarted))
        juce::Thread::sleep (100);
    EXPECT_TRUE (left.isEmpty()) << "still running: " << left.joinIntoString (", ");
}

/** Counts the keys that reach the host's own window. */
struct HostKeys : public juce::KeyListener
{
    bool keyPressed (const juce::KeyPress&, juce::Component*) override
    {
        ++presses;
        return true;
    }

    int presses = 0;
};

Window inputFocus()
{
    Window focus = 0;
    fakeInput ([&] (Display* display)
               {
                   int revert = 0;
                   XGetInputFocus (display, &focus, &revert);
               });
    return focus;
}

// A drag on a knob reaches the plug-in, and the host keeps the keyboard: its transport
// keys (space in most DAWs) go on working after the page was clicked.
TEST_P (HostEditor, ADragOnTheKnobsLeavesTheKeyboardToTheHost)
{
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto* depth = vchorus::host::findParameter (*loaded.instance, "Depth");
    ASSERT_NE (depth, nullptr);
    const auto depthBefore = depth->getValue();

    HostWindow host;
    HostKeys hostKeys;
    Window hostFocus = 0, focusAfterDrag = 0;
    bool painted = false;
    int tick = 0, step = 0;

    // The LV2's page reaches the host as its UI's writes to the parameter's control port,
    // which JUCE's LV2 host takes in its audio callback: a block of silence each tick
    // stands in for the host's audio.
    auto& instance = *loaded.instance;
    instance.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    Steps steps ([&]
                 {
                     XSetErrorHandler (tolerateBadAtom);
                     block.clear();
                     instance.processBlock (block, midi);
                     ++tick;
                     if (step == 0)
                     {
                         if (! host.open (instance))
                             return true;
                         host.window->addKeyListener (&hostKeys);
                         host.window->setWantsKeyboardFocus (true);
                         ++step;
                         return false;
                     }
                     if (step == 1)
                     {
                         painted = showsLivePage (lookAtScreen (host.editor->getScreenBounds()));
                         if (! painted)
                             return tick > ticksToPaint;
                         // The host's window has the keyboard, as after a click on its title.
                         host.window->toFront (true);
                         host.window->grabKeyboardFocus();
                         ++step;
                         return false;
                     }
                     if (step == 2)
                     {
                         hostFocus = inputFocus();
                         // The depth knob's centre, 50 pixels up: half its range.
                         const auto knob = host.editor->getScreenPosition() + juce::Point<int> (135, 52);
                         fakeInput ([&] (Display* display)
                                    {
                                        XTestFakeMotionEvent (display, -1, knob.x, knob.y, CurrentTime);
                                        XTestFakeButtonEvent (display, 1, True, CurrentTime);
                                        XSync (display, False);
                                        for (int dy = 5; dy <= 50; dy += 5)
                                        {
                                            XTestFakeMotionEvent (display, -1, knob.x, knob.y - dy, 10);
                                            XSync (display, False);
                                        }
                                        XTestFakeButtonEvent (display, 1, False, 10);
                                    });
                         ++step;
                         return false;
                     }
                     if (step == 3 || step == 4)
                     {
                         ++step; // time for the page and the X server to react
                         return false;
                     }
                     if (step == 5)
                     {
                         focusAfterDrag = inputFocus();
                         fakeInput ([] (Display* display)
                                    {
                                        const auto space = XKeysymToKeycode (display, XK_space);
                                        XTestFakeKeyEvent (display, space, True, CurrentTime);
                                        XTestFakeKeyEvent (display, space, False, 10);
                                    });
                         ++step;
                         return false;
                     }
                     if (step < 9)
                     {
                         ++step;
                         return false;
                     }
                     host.close();
                     return true;
                 });
    steps.run();
    instance.releaseResources();

    ASSERT_TRUE (painted) << "the page never showed";
    std::cout << "depth " << depthBefore << " -> " << depth->getValue() << "; input focus " << hostFocus << " -> " << focusAfterDrag
              << "; keys that reached the host: " << hostKeys.presses << "\n";
    EXPECT_NEAR (depth->getValue(), depthBefore + 0.25f, 0.03f) << "the drag did not reach the plug-in";
    EXPECT_EQ (focusAfterDrag, hostFocus) << "the page took the keyboard";
    EXPECT_GE (hostKeys.presses, 1) << "the host's window got no key after the drag";
}

/** What the host hears from the plug-in, in order: "begin Mix", "value Mix", "end Mix"
    for a parameter's gestures and values, "state" when the plug-in says its state changed
    otherwise (which makes a DAW mark its session modified). Heard on any thread. */
class HostHears : private juce::AudioProcessorListener
{
public:
    explicit HostHears (juce::AudioPluginInstance& instanceToHear) : instance (instanceToHear) { instance.addListener (this); }
    ~HostHears() override { instance.removeListener (this); }

    std::vector<std::string> take()
    {
        const std::scoped_lock lock (mutex);
        return std::exchange (heard, {});
    }

private:
    void add (std::string what)
    {
        const std::scoped_lock lock (mutex);
        heard.push_back (std::move (what));
    }

    std::string nameOf (int index) const { return instance.getParameters()[index]->getName (32).toStdString(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("value " + nameOf (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin " + nameOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end " + nameOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            add ("state");
    }

    juce::AudioPluginInstance& instance;
    std::mutex mutex;
    std::vector<std::string> heard;
};

/** Whether the events hold a gesture on the parameter: its begin, then its end, and a
    value after the begin. (The plug-in sends a gesture's values between its begin and
    end; JUCE's LV2 host applies a UI's port writes in its next audio block but its
    touches at once, so there a value may land after the end.) */
bool holdsGesture (const std::vector<std::string>& events, const std::string& name)
{
    const auto at = [&] (const std::string& what, std::vector<std::string>::const_iterator from)
    { return std::find (from, events.end(), what + " " + name); };
    const auto begin = at ("begin", events.begin());
    return begin != events.end() && at ("end", begin) != events.end() && at ("value", begin) != events.end();
}

std::string joined (const std::vector<std::string>& events)
{
    std::string text;
    for (const auto& event : events)
        text += (text.empty() ? "" : ", ") + event;
    return text.empty() ? "nothing" : text;
}

// Every edit made in the page is the host's to hear, as it hears its own controls: a DAW
// that hears nothing never marks its session modified, and a user who works only in the
// plug-in's window loses the work. A drag, a wheel turn and a double-click reach the host
// as gestures with values; a preset picked from the page's list as a gesture for each
// value it changes and a change of state (its name is part of the state).
TEST_P (HostEditor, EveryEditInThePageReachesTheHost)
{
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    HostHears hears (instance);
    vchorus::host::AudioThread audio (instance); // the LV2 hears its UI and its plug-in in audio blocks

    // Places on the page, from its top-left corner: the knobs' centres, the preset name
    // that opens the list, and the list's third item (Lush).
    const juce::Point<int> mixKnob { 566, 52 }, depthKnob { 135, 52 }, presetName { 556, 20 }, lushItem { 634, 80 };
    const auto left = [] (Display* display, juce::Point<int> at, int clicks)
    {
        XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
        for (int click = 0; click < clicks; ++click)
        {
            XTestFakeButtonEvent (display, 1, True, 10);
            XTestFakeButtonEvent (display, 1, False, 10);
        }
    };

    struct Edit
    {
        const char* what;
        std::function<void (Display*, juce::Point<int>)> act; // given the page's corner on the screen
        std::vector<std::string> events {};
    };
    std::vector<Edit> edits {
        { "a drag on Mix", [&] (Display* display, juce::Point<int> page)
          {
              const auto knob = page + mixKnob;
              XTestFakeMotionEvent (display, -1, knob.x, knob.y, CurrentTime);
              XTestFakeButtonEvent (display, 1, True, CurrentTime);
              for (int dy = 5; dy <= 40; dy += 5)
                  XTestFakeMotionEvent (display, -1, knob.x, knob.y - dy, 10);
              XTestFakeButtonEvent (display, 1, False, 10);
          } },
        { "a wheel turn on Depth", [&] (Display* display, juce::Point<int> page)
          {
              const auto knob = page + depthKnob;
              XTestFakeMotionEvent (display, -1, knob.x, knob.y, CurrentTime);
              XTestFakeButtonEvent (display, 4, True, 10);
              XTestFakeButtonEvent (display, 4, False, 10);
          } },
        { "a double-click on Mix", [&] (Display* display, juce::Point<int> page) { left (display, page + mixKnob, 2); } },
        { "Lush from the preset list", [&] (Display* display, juce::Point<int> page)
          {
              left (display, page + presetName, 1);
              XSync (display, False);
              juce::Thread::sleep (300);
              left (display, page + lushItem, 1);
          } },
    };

    HostWindow host;
    bool painted = false;
    int tick = 0;
    size_t next = 0;
    int waited = 0;

    Steps steps ([&]
                 {
                     XSetErrorHandler (tolerateBadAtom);
                     if (tick++ == 0)
                         return ! host.open (instance);
                     if (! painted)
                     {
                         painted = showsLivePage (lookAtScreen (host.editor->getScreenBounds()));
                         hears.take(); // what the editor's opening said
                         return ! painted && tick > ticksToPaint;
                     }
                     // Each edit, then a second for it to reach the host (the wheel's
                     // gesture ends 200 ms after its last step).
                     if (waited == 0)
                     {
                         const auto page = host.editor->getScreenPosition();
                         fakeInput ([&] (Display* display) { edits[next].act (display, page); });
                     }
                     if (++waited < 10)
                         return false;
                     edits[next].events = hears.take();
                     waited = 0;
                     if (++next < edits.size())
                         return false;
                     host.close();
                     return true;
                 });
    steps.run();

    ASSERT_TRUE (painted) << "the page never showed";
    for (const auto& edit : edits)
        std::cout << GetParam().name << ", " << edit.what << ": the host heard " << joined (edit.events) << "\n";

    EXPECT_TRUE (holdsGesture (edits[0].events, "Mix")) << joined (edits[0].events);
    EXPECT_TRUE (holdsGesture (edits[1].events, "Depth")) << joined (edits[1].events);
    EXPECT_TRUE (holdsGesture (edits[2].events, "Mix")) << joined (edits[2].events);
    const auto& preset = edits[3].events;
    EXPECT_NE (std::find (preset.begin(), preset.end(), "state"), preset.end()) << "no change of state for the new preset's name: " << joined (preset);
    for (const auto* name : { "Voices", "Spread", "Width" }) // Lush's differ from the defaults
        EXPECT_TRUE (holdsGesture (preset, name)) << name << ": " << joined (preset);
    EXPECT_EQ (juce::roundToInt (1.0f + 7.0f * vchorus::host::findParameter (instance, "Voices")->getValue()), 6) << "the host's Voices is not Lush's";
}

/** How many pixels of two captures of the same area differ visibly. */
int pixelsThatDiffer (const juce::Image& a, const juce::Image& b)
{
    int differ = 0;
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
            differ += std::abs (a.getPixelAt (x, y).getPerceivedBrightness() - b.getPixelAt (x, y).getPerceivedBrightness()) > 0.15f ? 1 : 0;
    return differ;
}

// The host recalls a preset while the editor is open: a program chosen from its menu, a
// state it restores (a session, an undo). The open page shows it at once, its preset
// name too, not only once the editor is opened again.
TEST_P (HostEditor, APresetTheHostRecallsShowsAtOnceInTheOpenPage)
{
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    vchorus::host::AudioThread audio (instance);

    int vibrato = -1;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == "Vibrato")
            vibrato = i;
    ASSERT_GE (vibrato, 0);
    juce::MemoryBlock onDefault;
    instance.getStateInformation (onDefault);

    // The preset name, above the knobs at the right, in page coordinates.
    const juce::Rectangle<int> nameArea { 490, 10, 130, 20 };
    HostWindow host;
    juce::Image first, afterProgram, afterState;
    int tick = 0, waited = 0;
    bool painted = false;

    Steps steps ([&]
                 {
                     XSetErrorHandler (tolerateBadAtom);
                     if (tick++ == 0)
                         return ! host.open (instance);
                     const auto name = nameArea + host.editor->getScreenPosition();
                     if (! painted)
                     {
                         painted = showsLivePage (lookAtScreen (host.editor->getScreenBounds()));
                         return ! painted && tick > ticksToPaint;
                     }
                     // A second for each change to show (the page asks the plug-in again).
                     if (++waited % 10 != 0)
                         return false;
                     if (! first.isValid())
                     {
                         first = lookAtScreen (name).image;
                         instance.setCurrentProgram (vibrato);
                         return false;
                     }
                     if (! afterProgram.isValid())
                     {
                         afterProgram = lookAtScreen (name).image;
                         instance.setStateInformation (onDefault.getData(), (int) onDefault.getSize());
                         return false;
                     }
                     afterState = lookAtScreen (name).image;
                     host.close();
                     return true;
                 });
    steps.run();

    ASSERT_TRUE (painted) << "the page never showed";
    const auto changedByProgram = pixelsThatDiffer (first, afterProgram), changedByState = pixelsThatDiffer (first, afterState);
    std::cout << GetParam().name << ": the preset name's pixels that changed with the program " << changedByProgram
              << ", that differ from the first look after the state on Default " << changedByState << "\n";
    EXPECT_GT (changedByProgram, 20) << "the page still shows the name it had";
    EXPECT_LT (changedByState, 5) << "the page does not show Default again";
}

// A user removes the plug-in after its editor was open, and goes on working in the DAW.
// The web view's libraries start threads of their own in the host's process when they
// load; the DAW must outlive the plug-in by more than the moment it takes to remove it.
TEST_P (HostEditor, TheHostOutlivesThePluginItsEditorWasOpenIn)
{
    {
        vchorus::host::PluginLoader loader;
        auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;

        HostWindow host;
        int tick = 0;
        Steps steps ([&]
                     {
                         XSetErrorHandler (tolerateBadAtom);
                         if (tick++ == 0)
                             return ! host.open (*loaded.instance);
                         if (tick < 10)
                             return false;
                         host.close();
                         return true;
                     });
        steps.run();
    }

    // Plug-in gone; the host runs on. A thread left behind in unloaded code ends the
    // process when it wakes: here, ten seconds after the web view's libraries loaded.
    juce::Thread::sleep (12000);
    SUCCEED() << "the host is still running";
}

/** What reached the process's X error handler from any connection but the host's own:
    in a GTK host (Ardour) that handler ends the process, on any connection. */
struct XErrorsFromPlugin
{
    static inline Display* hostDisplay = nullptr;
    static inline std::vector<std::string> seen;
    static inline int hostErrors = 0;

    // Described at once: the plug-in's connection may be closed by the time it is read.
    static int handler (Display* display, XErrorEvent* event)
    {
        if (display == hostDisplay)
        {
            ++hostErrors;
            return 0;
        }
        char name[64] = {};
        XGetErrorText (display, event->error_code, name, sizeof (name));
        std::ostringstream text;
        text << name << " (error " << (int) event->error_code << ") in request " << (int) event->request_code << "."
             << (int) event->minor_code << " on resource 0x" << std::hex << event->resourceid;
        seen.push_back (text.str());
        return 0;
    }

    /** Installs the handler, as GDK installs its own, in place of whatever was there. */
    static void install()
    {
        hostDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        XSetErrorHandler (handler);
    }

    static std::string describe()
    {
        std::string text;
        for (const auto& error : seen)
            text += "\n  " + error;
        return text;
    }
};

// A user deletes the plug-in from a track while its editor is open (Ardour first destroys
// its plug-in window, and the editor's X windows inside it go with it), inserts it again,
// opens the new editor and closes it, many times in one session. The plug-in's requests
// then meet windows that are gone; none of its errors may reach the host's handler, which
// in a GTK host ends the process. VCHORUS_EDITOR_REMOVALS sets how many rounds.
TEST_P (HostEditor, RemovedWithItsEditorOpenAndInsertedAgainNoXErrorReachesTheHost)
{
    const auto rounds = juce::jmax (2, juce::SystemStats::getEnvironmentVariable ("VCHORUS_EDITOR_REMOVALS", "4").getIntValue());
    XErrorsFromPlugin::seen.clear();
    XErrorsFromPlugin::hostErrors = 0;
    int editorsShown = 0, roundsDone = 0;

    for (int round = 0; round < rounds; ++round)
    {
        vchorus::host::PluginLoader loader;
        auto loaded = loader.load (GetParam().name, GetParam().path, 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        vchorus::host::AudioThread audio (*loaded.instance);

        // The last round closes the editor as a user does; every other one removes the
        // plug-in with its editor open.
        const auto removeWithEditorOpen = round + 1 < rounds;
        HostWindow host;
        int tick = 0, ticksAfterWindowWent = -1;
        bool shown = false;

        Steps steps ([&]
                     {
                         XErrorsFromPlugin::install();
                         if (tick++ == 0)
                             return ! host.open (*loaded.instance);

                         if (ticksAfterWindowWent < 0)
                         {
                             shown = showsLivePage (lookAtScreen (host.editor->getScreenBounds()));
                             if (! shown && tick < ticksToPaint)
                                 return false;
                             if (! removeWithEditorOpen)
                             {
                                 host.close();
                                 return true;
                             }
                             // The host's window goes first, from the host's own connection.
                             const auto hostWindow = (Window) host.window->getPeer()->getNativeHandle();
                             fakeInput ([hostWindow] (Display* display) { XDestroyWindow (display, hostWindow); });
                             ticksAfterWindowWent = 0;
                             return false;
                         }

                         // The plug-in's timers and the host's events run on for a second
                         // before the host gets round to deleting the editor and the plug-in.
                         if (++ticksAfterWindowWent < 10)
                             return false;
                         host.close();
                         return true;
                     });
        steps.run();

        editorsShown += shown ? 1 : 0;
        ++roundsDone;
    }

    std::cout << GetParam().name << ": " << roundsDone << " rounds, the page showed in " << editorsShown << "; X errors on the host's own connection "
              << XErrorsFromPlugin::hostErrors << ", on others " << XErrorsFromPlugin::seen.size() << "\n";
    EXPECT_EQ (editorsShown, rounds) << "an editor opened after a removal showed no page";
    EXPECT_TRUE (XErrorsFromPlugin::seen.empty()) << "X errors reached the host's handler:" << XErrorsFromPlugin::describe();
}

/** The host asks for a content scale (a HiDPI screen): the editor's window grows by it,
    and the page is drawn at that scale, all of it, not left at 700 x 125 in a corner. */
class HostEditorScale : public ::testing::TestWithParam<std::tuple<Format, float>>
{
};

TEST_P (HostEditorScale, DrawsThePageAtTheHostsScale)
{
    const auto [format, scale] = GetParam();
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (format.name, format.path, 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    HostWindow host;
    ScreenLook screen;
    juce::Rectangle<int> shown;
    int tick = 0;

    Steps steps ([&]
                 {
                     XSetErrorHandler (tolerateBadAtom);
                     if (tick++ == 0)
                         return ! host.open (*loaded.instance, scale);

                     shown = host.editor->getScreenBounds();
                     screen = lookAtScreen (shown);
                     if (! showsLivePage (screen, scale) && tick < ticksToPaint)
                         return false;

                     host.close();
                     return true;
                 });
    steps.run();
    ASSERT_TRUE (screen.image.isValid()) << "the host got no editor";

    const auto shot = juce::File (VCHORUS_SCREENSHOT_DIR).getChildFile (juce::String (format.name) + "-scale-" + juce::String (scale, 1) + ".png");
    shot.getParentDirectory().createDirectory();
    shot.deleteFile();
    if (juce::FileOutputStream out (shot); out.openedOk())
        juce::PNGImageFormat().writeImageToStream (screen.image, out);

    std::cout << format.name << " at scale " << scale << ": " << shown.getWidth() << " x " << shown.getHeight() << ", vine green "
              << screen.vineGreen << ", screenshot " << shot.getFullPathName() << "\n";
    EXPECT_NEAR (shown.getWidth(), 700 * scale, 1.0);
    EXPECT_NEAR (shown.getHeight(), 125 * scale, 1.0);
    EXPECT_TRUE (showsLivePage (screen, scale)) << "brightness " << screen.mean << ", spread " << screen.spread << ", vine green " << screen.vineGreen;

    // Drawn at scale, the page fills the window to its far corner: the paper, not black.
    const auto corner = lookAtScreenImage (screen.image, screen.image.getBounds().removeFromRight (screen.image.getWidth() / 4).removeFromBottom (screen.image.getHeight() / 3));
    EXPECT_GT (corner, 0.45) << "the bottom-right corner is dark: the page does not reach it";
}

INSTANTIATE_TEST_SUITE_P (Scales, HostEditorScale,
                          ::testing::Combine (::testing::Values (Format { "VST3", VCHORUS_VST3_PATH }, Format { "LV2", VCHORUS_LV2_PATH }),
                                              ::testing::Values (1.0f, 1.5f, 2.0f)),
                          [] (const auto& testInfo)
                          { return std::string (std::get<0> (testInfo.param).name) + "_x" + juce::String (std::get<1> (testInfo.param) * 10.0f, 0).toStdString(); });

INSTANTIATE_TEST_SUITE_P (Formats, HostEditor,
                          ::testing::Values (Format { "VST3", VCHORUS_VST3_PATH }, Format { "LV2", VCHORUS_LV2_PATH }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
