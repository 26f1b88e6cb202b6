// The engine alone, with no host or wrapper: the figure to profile and optimise.
#include "ChorusEngine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / sampleRate;

void engineBlocks (benchmark::State& state)
{
    const auto voices = (int) state.range (0);
    const auto alternate = (int) state.range (1);

    ChorusEngine engine;
    engine.prepare (sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);

    int blockIndex = 0;
    for (auto _ : state)
    {
        const auto count = alternate > 0 && ++blockIndex % 2 == 0 ? alternate : voices;
        block.makeCopyOf (input, true);
        engine.process (block, 1.0f, 0.5f, count, 0.3f, 0.7f, 0.2f, 0.5f, 0.3f);
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    state.counters["core%"] = benchmark::Counter (blockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime-x"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (engineBlocks)->ArgNames ({ "voices", "alternate" })->Args ({ 1, 0 })->Args ({ 4, 0 })->Args ({ 8, 0 })->Args ({ 8, 7 })->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
