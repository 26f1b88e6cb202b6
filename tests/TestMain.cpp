#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>

namespace
{
// A test that crashes inside a host's or a web view's threads leaves only "SEGFAULT" in
// ctest's log; the frames (module and offset, for addr2line) say where. Then the default
// action, so the exit status stays the crash's.
void printBacktraceAndDie (int signalNumber)
{
    constexpr char header[] = "\n*** crashed; backtrace (module(+offset) [address]):\n";
    [[maybe_unused]] const auto written = write (STDERR_FILENO, header, sizeof (header) - 1);
    void* frames[64];
    backtrace_symbols_fd (frames, backtrace (frames, 64), STDERR_FILENO);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

// Leaves a handler already in place (a sanitizer's) alone.
void reportCrashes()
{
    // The first backtrace loads the unwinder, which allocates: done here, not in a crash.
    void* warmUp[1];
    backtrace (warmUp, 1);

    for (const auto signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
    {
        struct sigaction current {};
        sigaction (signalNumber, nullptr, &current);
        if (current.sa_handler == SIG_DFL)
            std::signal (signalNumber, printBacktraceAndDie);
    }
}
} // namespace

// JUCE objects (parameters, processors, hosted plug-ins) expect an initialised
// message manager, as they have inside a host. Every processor writes its factory
// presets below the home folder, so the run gets a home of its own: the tests never
// see or touch the real user's presets.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    reportCrashes();

    const auto home = juce::File::createTempFile ("vchorus-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
