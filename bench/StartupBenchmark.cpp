// SPDX-License-Identifier: AGPL-3.0-or-later
// How long a host waits for a new V-Chorus instance: the VST3 created in JUCE's host,
// with an empty user preset folder and with thousands of user presets. JUCE's VST3
// wrapper asks every program's name as the instance starts, and the programs are the
// preset list, so this is where the cost of listing presets shows.
#include "PluginLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <thread>

namespace
{
/** A home of its own holding count user presets (the name is all the list reads). */
juce::File homeWithUserPresets (int count)
{
    const auto home = juce::File::createTempFile ("startup-home");
    const auto user = home.getChildFile (".local/share/V-Chorus/Presets/User");
    user.createDirectory();
    const juce::String text { R"({"parameters":{"mix":0.5},"version":"1.0.0"})" };
    for (int i = 0; i < count; ++i)
        user.getChildFile ("User preset " + juce::String (i).paddedLeft ('0', 5) + ".json").replaceWithText (text);
    return home;
}

std::map<int, std::vector<double>> startSeconds;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void instanceStart (benchmark::State& state)
{
    const auto presets = (int) state.range (0);
    const auto home = homeWithUserPresets (presets);
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    vchorus::host::PluginLoader loader;
    // The first instance writes the factory bank; the folders then rest longer than a
    // tick of the clock that stamps them, as they do in a session.
    loader.load ("VST3", VCHORUS_VST3_PATH, 48000.0, 512);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto loaded = loader.load ("VST3", VCHORUS_VST3_PATH, 48000.0, 512);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (loaded.instance == nullptr)
        {
            state.SkipWithError (loaded.error.toRawUTF8());
            break;
        }
        state.SetIterationTime (seconds);
        startSeconds[presets].push_back (seconds);
    }

    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}
} // namespace

BENCHMARK (instanceStart)->ArgName ("user presets")->Arg (0)->Arg (3000)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    unsetenv ("XDG_DATA_HOME"); // the presets' data folder is the one below each run's home
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (startSeconds.count (0) > 0 && startSeconds.count (3000) > 0)
        std::printf ("\ninstance start, median of each: %.1f ms with no user presets, %.1f ms with 3000; ratio %.2f\n",
                     1000.0 * median (startSeconds[0]), 1000.0 * median (startSeconds[3000]), median (startSeconds[3000]) / median (startSeconds[0]));
    benchmark::Shutdown();
    return 0;
}
