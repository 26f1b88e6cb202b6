// SPDX-License-Identifier: AGPL-3.0-or-later
// A host that quits while its audio thread still runs the plug-in, as Ardour's Lua tool
// does: load and prepare the built plug-in, run processBlock in a loop on a thread of its
// own, then call std::exit from the main thread. The exit handlers then run while audio
// goes on; a plug-in whose audio path reads something they destroy crashes here.
// Usage: exit-while-processing VST3|LV2 <bundle> <milliseconds before exit>
// Exit status 0 when the process ended cleanly, 2 on a usage or loading error; a crash
// ends it by its signal, after a backtrace on standard error.

#include "../CrashReport.h"
#include "PluginLoader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::atomic<long> blocksProcessed { 0 };

void processForever (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (;;)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));

        plugin.processBlock (buffer, midi);
        blocksProcessed.fetch_add (1, std::memory_order_relaxed);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s VST3|LV2 <bundle> <milliseconds before exit>\n", argv[0]);
        return 2;
    }

    vchorus::test::reportCrashes();

    // Registered before the plug-in is loaded, so it runs after the plug-in's own exit
    // handlers: a real host's take time (Ardour's main thread was seen tearing down TLS
    // while its audio thread ran on), and audio goes on meanwhile.
    std::atexit ([] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); });

    // Never destroyed: a host that calls exit() leaves its objects as they are.
    auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);

    auto* loader = new vchorus::host::PluginLoader();
    auto loaded = loader->load (argv[1], argv[2], sampleRate, blockSize);
    if (loaded.instance == nullptr)
    {
        std::fprintf (stderr, "could not load %s: %s\n", argv[2], loaded.error.toRawUTF8());
        return 2;
    }

    auto* plugin = loaded.instance.release();
    plugin->enableAllBuses();
    plugin->prepareToPlay (sampleRate, blockSize);

    std::thread (processForever, std::ref (*plugin)).detach();

    // The exit comes while audio runs, not before it starts.
    while (blocksProcessed.load() == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::this_thread::sleep_for (std::chrono::milliseconds (std::atoi (argv[3])));
    std::printf ("exiting after %ld blocks\n", blocksProcessed.load());
    std::fflush (stdout);
    std::exit (0);
}
