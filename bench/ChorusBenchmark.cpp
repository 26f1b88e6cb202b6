// SPDX-License-Identifier: AGPL-3.0-or-later
// Cost of one 512-sample stereo block at 48 kHz, as a host pays it, for V-Chorus and
// for Calf's Multi Chorus (Debian's calf-plugins), with the ratio ours / peer.
#include "PluginLoader.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / sampleRate;
const juce::String peerUri { "http://calf.sourceforge.net/plugins/MultiChorus" };

struct Subject
{
    const char* label;
    const char* format;
    juce::String path;
};

const Subject ours { "V-Chorus", "LV2", VCHORUS_LV2_PATH };
const Subject oursVst3 { "V-Chorus VST3", "VST3", VCHORUS_VST3_PATH };
const Subject peer { "Calf Multi Chorus", "LV2", peerUri };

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

void runBlocks (benchmark::State& state, const Subject& subject, int voices, int alternateVoices)
{
    vchorus::host::PluginLoader loader;
    auto loaded = loader.load (subject.format, subject.path, sampleRate, blockSize);
    if (loaded.instance == nullptr)
    {
        state.SkipWithError (loaded.error.toRawUTF8());
        return;
    }

    auto& plugin = *loaded.instance;
    auto* voicesParameter = vchorus::host::findParameter (plugin, "Voices");
    if (voicesParameter == nullptr)
    {
        state.SkipWithError ("no Voices parameter");
        return;
    }

    plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    voicesParameter->setValue (voicesToNormalised (voices));

    const auto& signal = testSignal();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    int blockIndex = 0;

    auto processNext = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, signal, ch, position, blockSize);
        position = (position + blockSize) % (signal.getNumSamples() - blockSize);
        plugin.processBlock (block, midi);
    };

    // Let parameter ramps settle before timing.
    for (int i = 0; i < (int) (sampleRate / blockSize); ++i)
        processNext();

    for (auto _ : state)
    {
        // A new voice count every block keeps the crossfade running all the time.
        if (alternateVoices > 0)
            voicesParameter->setValue (voicesToNormalised (++blockIndex % 2 == 0 ? voices : alternateVoices));

        processNext();
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    plugin.releaseResources();

    state.counters["core%"] = benchmark::Counter (blockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime-x"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

struct Case
{
    const char* name;
    int voices;
    int alternateVoices;
    int peerVoices; // the peer's voice count where it differs from ours
};

// The last case is the one that first made the two disagree: a host that sets our eight
// voices and leaves Calf at its own default of four measures eight against four.
const Case cases[] = {
    { "1 voice", 1, 0, 1 },
    { "4 voices", 4, 0, 4 },
    { "8 voices", 8, 0, 8 },
    { "crossfade 8-7", 8, 7, 8 },
    { "8 vs peer's 4", 8, 0, 4 },
};

/** Keeps each benchmark's best time per block over its repetitions, so the ratios can
    be printed after the table: on a shared machine the best run is the one least
    disturbed by neighbours. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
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
        std::printf ("  %-14s %9s %9s %7s\n", "case", "ours us", "peer us", "ratio");
        for (const auto& c : cases)
        {
            const auto mine = seconds.find (std::string (ours.label) + "/" + c.name);
            const auto theirs = seconds.find (std::string (peer.label) + "/" + c.name);
            if (mine != seconds.end() && theirs != seconds.end())
                std::printf ("  %-14s %9.1f %9.1f %7.3f\n", c.name, mine->second, theirs->second, mine->second / theirs->second);
            else
                std::printf ("  %-14s n/a\n", c.name);
        }
    }

private:
    std::map<std::string, double> seconds;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Five short repetitions each, ours and the peer's interleaved case by case, so
    // that a busy spell on a shared machine falls on both alike; the best one counts.
    for (const auto& c : cases)
        for (const auto* subject : { &ours, &peer })
        {
            const auto voices = subject == &peer ? c.peerVoices : c.voices;
            const auto alternate = subject == &peer && c.alternateVoices > 0 ? c.peerVoices - 1 : c.alternateVoices;
            benchmark::RegisterBenchmark ((std::string (subject->label) + "/" + c.name).c_str(),
                                          [subject, voices, alternate] (benchmark::State& state) { runBlocks (state, *subject, voices, alternate); })
                ->Unit (benchmark::kMicrosecond)
                ->MinTime (0.3)
                ->Repetitions (5)
                ->ReportAggregatesOnly (false);
        }

    benchmark::RegisterBenchmark ((std::string (oursVst3.label) + "/8 voices").c_str(),
                                  [] (benchmark::State& state) { runBlocks (state, oursVst3, 8, 0); })
        ->Unit (benchmark::kMicrosecond)
        ->MinTime (1.0);

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
