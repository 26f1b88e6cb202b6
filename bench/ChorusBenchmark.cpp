// SPDX-License-Identifier: AGPL-3.0-or-later
// Cost of one 512-sample block at 48 kHz, as a host pays it, for V-Chorus and for the
// choruses Debian ships (Calf's Multi Chorus, fomp's Triple chorus, Guitarix's stereo
// chorus), with the ratio ours / peer.
#include "PluginLoader.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / sampleRate;

struct Subject
{
    const char* label;
    const char* format;
    juce::String path;
    const char* voicesParameter; // nullptr: a fixed voice count, left at its defaults
};

const Subject ours { "V-Chorus", "LV2", VCHORUS_LV2_PATH, "Voices" };
const Subject oursVst3 { "V-Chorus VST3", "VST3", VCHORUS_VST3_PATH, "Voices" };
const Subject calf { "Calf Multi Chorus", "LV2", "http://calf.sourceforge.net/plugins/MultiChorus", "Voices" };
// Debian's cheapest choruses: three fixed voices, mono in (fomp), and one voice per side (Guitarix).
const Subject fomp { "fomp Triple chorus", "LV2", "http://drobilla.net/plugins/fomp/triple_chorus", nullptr };
const Subject guitarix { "Guitarix stereo chorus", "LV2", "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo", nullptr };

/** Ten seconds of a chord of detuned saws with a little noise: a busy, chorus-like input. */
const juce::AudioBuffer<float>& testSignal()
{
    static const auto signal = []
    {
        juce::AudioBuffer<float> buffer (2, (int) (10 * sampleRate));
        juce::Random random (42);
        const double frequencies[] = { 110.0, 138.6, 164.8, 220.5 };
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double sum = 0.0;
            for (auto f : frequencies)
                sum += 2.0 * std::fmod (i * f / sampleRate, 1.0) - 1.0;
            const auto s = (float) (0.15 * sum) + 0.01f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, 0.9f * s);
        }
        return buffer;
    }();
    return signal;
}

float voicesToNormalised (int voices) { return (float) (voices - 1) / 7.0f; }

/** One timed configuration: a plug-in, and for those with a voice count, the count
    (and another to alternate with every block, keeping a crossfade running). */
struct TimedRun
{
    std::string name;
    const Subject* subject;
    int voices = 0;
    int alternateVoices = 0;
};

void runBlocks (benchmark::State& state, const TimedRun& run)
{
    const auto& subject = *run.subject;
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (subject.format, subject.path, sampleRate, blockSize);
    if (loaded.instance == nullptr)
    {
        state.SkipWithError (loaded.error.toRawUTF8());
        return;
    }

    auto& plugin = *loaded.instance;
    juce::AudioProcessorParameter* voicesParameter = nullptr;
    if (subject.voicesParameter != nullptr)
    {
        voicesParameter = vchorus::host::findParameter (plugin, subject.voicesParameter);
        if (voicesParameter == nullptr)
        {
            state.SkipWithError ("no voice count parameter");
            return;
        }
    }

    // Each plug-in keeps its own buses (fomp's is one input and three outputs): the
    // block has as many channels as it has at most, the signal in the first two.
    plugin.enableAllBuses();
    plugin.prepareToPlay (sampleRate, blockSize);
    if (voicesParameter != nullptr)
        voicesParameter->setValue (voicesToNormalised (run.voices));

    const auto& signal = testSignal();
    const auto channels = std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    int blockIndex = 0;

    auto processNext = [&]
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, signal, std::min (ch, 1), position, blockSize);
        position = (position + blockSize) % (signal.getNumSamples() - blockSize);
        plugin.processBlock (block, midi);
    };

    // Let parameter ramps settle before timing.
    for (int i = 0; i < (int) (sampleRate / blockSize); ++i)
        processNext();

    for (auto _ : state)
    {
        if (run.alternateVoices > 0)
            voicesParameter->setValue (voicesToNormalised (++blockIndex % 2 == 0 ? run.voices : run.alternateVoices));

        processNext();
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    plugin.releaseResources();

    state.counters["core%"] = benchmark::Counter (blockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime-x"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Interleaved, so that a busy spell on a shared machine falls on ours and the peers alike.
const TimedRun runs[] = {
    { "V-Chorus/1 voice", &ours, 1 },
    { "Calf Multi Chorus/1 voice", &calf, 1 },
    { "fomp Triple chorus", &fomp },
    { "V-Chorus/4 voices", &ours, 4 },
    { "Calf Multi Chorus/4 voices", &calf, 4 },
    { "Guitarix stereo chorus", &guitarix },
    { "V-Chorus/8 voices", &ours, 8 },
    { "Calf Multi Chorus/8 voices", &calf, 8 },
    { "V-Chorus/crossfade 8-7", &ours, 8, 7 },
    { "Calf Multi Chorus/crossfade 8-7", &calf, 8, 7 },
};

struct Comparison
{
    const char* ours;
    const char* peer;
};

// The last Calf case sets our eight voices against Calf left at its own default of four,
// as a host that sets only ours measures them.
const Comparison comparisons[] = {
    { "V-Chorus/1 voice", "Calf Multi Chorus/1 voice" },
    { "V-Chorus/4 voices", "Calf Multi Chorus/4 voices" },
    { "V-Chorus/8 voices", "Calf Multi Chorus/8 voices" },
    { "V-Chorus/crossfade 8-7", "Calf Multi Chorus/crossfade 8-7" },
    { "V-Chorus/8 voices", "Calf Multi Chorus/4 voices" },
    { "V-Chorus/1 voice", "fomp Triple chorus" },
    { "V-Chorus/8 voices", "fomp Triple chorus" },
    { "V-Chorus/1 voice", "Guitarix stereo chorus" },
    { "V-Chorus/8 voices", "Guitarix stereo chorus" },
};

/** Keeps each benchmark's best time per block over its repetitions, so the ratios can
    be printed after the table: on a shared machine the best run is the one least
    disturbed by neighbours. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runsDone) override
    {
        ConsoleReporter::ReportRuns (runsDone);
        for (const auto& run : runsDone)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;

            const auto name = run.run_name.function_name;
            const auto time = run.GetAdjustedRealTime();
            if (seconds.count (name) == 0 || time < seconds[name])
                seconds[name] = time;
        }
    }

    void printRatios() const
    {
        std::printf ("\nbest time per block, and ours / peer (below 1.0 means V-Chorus costs less)\n");
        std::printf ("  %-24s %-32s %9s %9s %7s\n", "ours", "peer", "ours us", "peer us", "ratio");
        for (const auto& c : comparisons)
        {
            const auto mine = seconds.find (c.ours);
            const auto theirs = seconds.find (c.peer);
            if (mine != seconds.end() && theirs != seconds.end())
                std::printf ("  %-24s %-32s %9.1f %9.1f %7.3f\n", c.ours, c.peer, mine->second, theirs->second, mine->second / theirs->second);
            else
                std::printf ("  %-24s %-32s n/a\n", c.ours, c.peer);
        }
    }

private:
    std::map<std::string, double> seconds;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Five short repetitions each; the best one counts.
    for (const auto& run : runs)
        benchmark::RegisterBenchmark (run.name.c_str(), [&run] (benchmark::State& state) { runBlocks (state, run); })
            ->Unit (benchmark::kMicrosecond)
            ->MinTime (0.3)
            ->Repetitions (5)
            ->ReportAggregatesOnly (false);

    static const TimedRun vst3 { "V-Chorus VST3/8 voices", &oursVst3, 8 };
    benchmark::RegisterBenchmark (vst3.name.c_str(), [] (benchmark::State& state) { runBlocks (state, vst3); })
        ->Unit (benchmark::kMicrosecond)
        ->MinTime (1.0);

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
