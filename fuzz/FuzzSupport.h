// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

/** libFuzzer's entry point, which each target defines. */
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** What every fuzz target shares: a home folder of its own inside a sandbox folder (so
    a target can check that nothing was written outside it), JUCE initialised as inside
    a host, and the checks that stop the run with a report when an invariant breaks. */
namespace vchorus_fuzz
{
struct Environment
{
    Environment()
    {
        sandbox = juce::File::createTempFile ("vchorus-fuzz");
        home = sandbox.getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DATA_HOME"); // the presets' data folder is the one below that home

        // Deliberately never destroyed: libFuzzer leaves through exit(), and JUCE's
        // shutdown from a static destructor would race its own threads.
        juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        std::atexit ([] { instance().sandbox.deleteRecursively(); });
    }

    static Environment& instance()
    {
        static auto* environment = new Environment(); // outlives the exit handler that cleans up
        return *environment;
    }

    juce::File sandbox, home;
    juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
};

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz invariant broken: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

inline void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

/** The bytes as text the way JUCE reads a file: UTF-8, or UTF-16 with a byte order mark.
    (String::fromUTF8 on the raw bytes would read past a sequence cut off at the end.) */
inline juce::String textOf (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    return stream.readEntireStreamAsString();
}

/** A processor prepared as a host leaves it before audio starts. Never destroyed, for
    the same reason as the environment. */
inline VChorusAudioProcessor* newPreparedProcessor()
{
    auto* processor = new VChorusAudioProcessor();
    processor->prepareToPlay (48000.0, 64);
    return processor;
}

/** Every parameter holds a number inside its range, and a block of audio comes out finite. */
inline void checkSoundAfter (VChorusAudioProcessor& processor)
{
    for (const auto& definition : vchorus::parameterTable)
    {
        const auto value = processor.parameters.getRawParameterValue (definition.id)->load();
        check (value >= definition.minimum && value <= definition.maximum, "a parameter outside its range (or NaN)");
    }

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.3f));
        buffer.setSample (1, i, 0.25f);
    }
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            check (std::isfinite (buffer.getSample (ch, i)), "non-finite audio after the input");
}

/** Nothing below the sandbox but the home folder, and nothing in the home folder but
    the presets directory: no name or file may lead a write anywhere else. */
inline void checkNothingWrittenOutsideThePresets()
{
    const auto& env = Environment::instance();
    check (env.sandbox.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 1, "a file beside the home folder");

    const auto presets = env.home.getChildFile (".local/share/V-Chorus/Presets");
    for (const auto& entry : juce::RangedDirectoryIterator (env.home, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const bool isPresetsAncestor = presets.isAChildOf (file);
        const bool isInsidePresets = file == presets || file.isAChildOf (presets);
        // Web view and font caches never appear here: nothing in these targets opens a window.
        check (isPresetsAncestor || isInsidePresets, "a file outside the presets directory");
    }

    check (presets.getChildFile ("Factory").getNumberOfChildFiles (juce::File::findFiles) == 6, "the factory bank lost a file");
}
} // namespace vchorus_fuzz
