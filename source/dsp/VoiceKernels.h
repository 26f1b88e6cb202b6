// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "LagrangeDelayLine.h"
#include "VoiceLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

/** The voices' per-sample arithmetic, compiled once per instruction set and chosen at run
    time: shipped binaries must run on any x86-64 or arm64 processor, and the wide paths
    are what make eight voices cheap. One frame holds one sample of every voice, a lane each. */
namespace voice_kernels
{
constexpr int lanes = VoiceLayout::maxVoices;

/** Everything the voices read for a stretch of samples; one value per sample. */
struct SweepInputs
{
    const float* mono;
    const float* lfoCos;
    const float* lfoSin;
    const float* depth;
    const float* spread;
};

/** The delays' constants at one sample rate: a voice's centre is (spread x its spreadMs
    + baseMs) milliseconds, and its sweep reaches depth x sweepSamples samples each side. */
struct DelayShape
{
    double samplesPerMs = 48.0;
    double baseMs = 10.0;
    VoiceLayout::Lanes sweepSamples {};
};

/** Constants of the drive shaper for one drive value: tanh (k y) / tanh (k), with k for
    the positive half first and then the negative one. */
struct ShapeConstants
{
    float k[2];
    float inverseTanhK[2];
};

struct Kernels
{
    const char* name;
    int64_t target; // Highway's constant for the instruction set, HWY_AVX2 and so on

    /** For each sample: every voice of each layout (at most two) reads the line at its
        centre plus its sweep, moving its taps, then the mono sample is written once.
        Writes numSamples frames per layout. */
    void (*render) (const SweepInputs& in, const DelayShape& shape, LagrangeDelayLine& line,
                    const VoiceLayout* const* layouts, VoiceTaps* const* taps, float* const* frames, int layoutCount, int numSamples);

    /** Shapes the first activeLanes lanes of numFrames frames in place with one drive's
        constants; the other lanes must be silent, and stay so. */
    void (*shape) (float* frames, int numFrames, int activeLanes, const ShapeConstants& constants);

    /** Pans each layout's frames (at most two) at each sample's width and adds them, each
        layout weighted by its gain for that sample, into left and right (which it
        overwrites). */
    void (*pan) (const float* const* frames, const VoiceLayout* const* layouts, const float* const* gains, int layoutCount,
                 const float* width, float* left, float* right, int numSamples);
};

/** The compiled paths this processor can run, widest first; the last one, portable C++,
    runs anywhere.
    A plain array with nothing to destroy: a host may call exit() while its audio thread
    still runs us, and the exit handlers must not free what the voices are reading. */
class KernelTable
{
public:
    static constexpr size_t capacity = 4;

    void add (const Kernels& kernels) noexcept { paths[count++] = kernels; }

    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Kernels& operator[] (size_t index) const noexcept { return paths[index]; }
    const Kernels& front() const noexcept { return paths[0]; }
    const Kernels& back() const noexcept { return paths[count - 1]; }
    const Kernels* begin() const noexcept { return paths.data(); }
    const Kernels* end() const noexcept { return paths.data() + count; }

private:
    std::array<Kernels, capacity> paths {};
    size_t count = 0;
};

static_assert (std::is_trivially_destructible_v<KernelTable>, "the table must outlive the exit handlers");

const KernelTable& available();

/** The widest path this processor can run. */
const Kernels& best();
} // namespace voice_kernels
