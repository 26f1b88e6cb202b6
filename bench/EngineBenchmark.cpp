// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine alone, with no host or wrapper: the figure to profile and optimise. One
// block of 512 samples per iteration, at the settings a user starts from:
// - 1 to 8 voices at 48 kHz, to show how the cost grows with the voice count;
// - 8 voices at 96 and 192 kHz;
// - a voice-count crossfade running all the time (8 and 7 voices in turn);
// - 8 voices after ten seconds of silence, where values decaying towards zero would
//   turn denormal and slow every operation down if nothing flushed them;
// - 8 voices on each compiled vector path this processor runs (path 0 is the one the
//   engine takes by itself), to show what each instruction set is worth;
// - 8 voices while spread and width are automated: each block asks for another value,
//   so both are always ramping and the voices' centres and gains move every sample.
#include "dsp/ChorusEngine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> busyInput()
{
    juce::AudioBuffer<float> input (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);
    return input;
}

void process (ChorusEngine& engine, juce::AudioBuffer<float>& block, int voices, float spread = 0.0f, float width = 0.7f)
{
    engine.process (block, 1.0f, 0.5f, voices, spread, width, 0.0f, 0.5f, 0.3f);
}

/** Arguments: voices, sample rate in Hz, the voice count to alternate with (0: none),
    seconds of silence before the timed blocks (whose input is silence too), the vector
    path, as its place in voice_kernels::available(), and whether spread and width move. */
void engineBlocks (benchmark::State& state)
{
    const auto voices = (int) state.range (0);
    const auto sampleRate = (double) state.range (1);
    const auto alternate = (int) state.range (2);
    const auto silentSeconds = (int) state.range (3);
    const auto& path = voice_kernels::available()[(size_t) state.range (4)];
    const auto automated = state.range (5) != 0;
    state.SetLabel (path.name);
    const auto blockSeconds = blockSize / sampleRate;

    // The audio thread runs with denormals flushed, as the processor sets it up.
    juce::ScopedNoDenormals noDenormals;
    ChorusEngine engine;
    engine.useKernels (path);
    engine.prepare (sampleRate, blockSize);

    auto input = busyInput();
    juce::AudioBuffer<float> block (2, blockSize);
    for (int i = 0; i < (int) (sampleRate / blockSize); ++i)
    {
        block.makeCopyOf (input, true);
        process (engine, block, voices);
    }

    if (silentSeconds > 0)
    {
        input.clear();
        for (int i = 0; i < (int) (silentSeconds * sampleRate / blockSize); ++i)
        {
            block.clear();
            process (engine, block, voices);
        }
    }

    int blockIndex = 0;
    for (auto _ : state)
    {
        const auto odd = ++blockIndex % 2 == 0;
        const auto count = alternate > 0 && odd ? alternate : voices;
        block.makeCopyOf (input, true);
        if (automated)
            process (engine, block, count, odd ? 0.2f : 0.8f, odd ? 0.3f : 0.9f);
        else
            process (engine, block, count);
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    state.counters["core%"] = benchmark::Counter (blockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime-x"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void cases (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "voices", "rate", "alternate", "silence", "path", "automated" });
    for (int voices = 1; voices <= 8; ++voices)
        benchmark->Args ({ voices, 48000, 0, 0, 0, 0 });
    benchmark->Args ({ 8, 96000, 0, 0, 0, 0 })->Args ({ 8, 192000, 0, 0, 0, 0 });
    benchmark->Args ({ 8, 48000, 7, 0, 0, 0 });
    benchmark->Args ({ 8, 48000, 0, 10, 0, 0 });
    for (size_t path = 1; path < voice_kernels::available().size(); ++path)
        benchmark->Args ({ 8, 48000, 0, 0, (int64_t) path, 0 });
    benchmark->Args ({ 8, 48000, 0, 0, 0, 1 });
}

} // namespace

// Five runs of each; the fastest is the one least disturbed by the rest of the machine.
BENCHMARK (engineBlocks)
    ->Apply (cases)
    ->Unit (benchmark::kMicrosecond)
    ->Repetitions (5)
    ->ComputeStatistics ("best", [] (const std::vector<double>& times) { return *std::min_element (times.begin(), times.end()); })
    ->DisplayAggregatesOnly (true);

BENCHMARK_MAIN();
