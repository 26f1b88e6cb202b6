// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "VoiceLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

/** The voices' arithmetic, compiled once per instruction set and chosen at run time:
    shipped binaries must run on any x86-64 or arm64 processor, and the wide paths are
    what make the voices cheap. A vector holds neighbouring samples of one voice, not one
    sample of every voice: the cost then follows the voices that sound, with no lanes
    left empty at low counts, and a voice's neighbouring samples read neighbouring slots
    of the line (its read position moves by less than a sample per sample).

    The buffers a function writes or reads past numSamples, up to the next whole vector
    (maxVectorLanes floats at most), must exist: the engine pads them. */
namespace voice_kernels
{
constexpr int lanes = VoiceLayout::maxVoices; // a layout's voices, one per lane

/** The most samples one vector holds (sixteen floats with AVX-512). */
constexpr int maxVectorLanes = 16;

/** One voice's sweep over a stretch: a value per sample for the shared LFO and depth, and
    the voice's own constants. Its centre delay, in samples, is split into a whole part
    and the rest so that the sweep added to the rest stays exact in single precision:
    one centre for the stretch when the spread holds still, else one per sample. */
struct VoiceSweep
{
    const float* lfoCos;
    const float* lfoSin;
    const float* depth;
    float offsetCos, offsetSin; // the voice's phase on the LFO
    float sweepSamples; // its sweep at full depth, each side
    const int32_t* centreWhole; // per sample, or nullptr: steadyWhole and steadyRest hold
    const float* centreRest;
    int32_t steadyWhole;
    float steadyRest;
};

/** The line as the voices of a stretch read it: the stretch's input is in already, and
    writePosition is where its first sample went. A read whose whole part is 0 takes the
    slot that sample overwrote, which lies oldestBack slots back from it (the line is
    longer than its longest delay by at least a stretch, so that slot still holds it). */
struct LineView
{
    static constexpr int mirroredSlots = 3; // the first slots, repeated after the last

    const float* data;
    int size;
    int writePosition;
    int oldestBack;
};

/** Constants of the drive shaper for one drive value: tanh (k y) / tanh (k), with k for
    the positive half first and then the negative one. */
struct ShapeConstants
{
    float k[2];
    float inverseTanhK[2];
};

/** A whole layout's voices over a stretch in which spread, width and drive hold still:
    one centre, one pair of pan gains and one shaping for each voice throughout. */
struct LayoutStretch
{
    const float* lfoCos;
    const float* lfoSin;
    const float* depth;
    const float* weight; // the layout's level, per sample
    int count;
    const float* offsetCos; // per voice, from here on
    const float* offsetSin;
    const float* sweepSamples;
    const int32_t* centreWhole;
    const float* centreRest;
    const float* leftGain;
    const float* rightGain;
    const bool* careful; // whether the voice's delay may come out below one sample
    const ShapeConstants* shape; // nullptr: drive is off
};

/** How many samples apart the LFO's phasors run, each turned that many samples at a time. */
constexpr int lfoChains = 4;

struct Kernels
{
    const char* name;
    int64_t target; // Highway's constant for the instruction set, HWY_AVX2 and so on

    /** The LFO's cos and sin for numSamples samples at a steady rate, in double precision
        and stored as floats: lfoChains phasors, one sample apart to begin with, each
        turned by turnCos and turnSin (lfoChains samples' worth) after each use. */
    void (*lfo) (const double* startCos, const double* startSin, double turnCos, double turnSin, float* cosOut, float* sinOut, int numSamples);

    /** Each sample's centre for one voice while the spread moves: (spread x spreadSamples
        + baseSamples), split into whole samples and the rest, in double precision (at
        192 kHz a centre runs to 4,800 samples, where a float keeps 1/2000 of a sample). */
    void (*centres) (const float* spread, double spreadSamples, double baseSamples, int32_t* whole, float* rest, int numSamples);

    /** One voice's reads of the line, a sample each: its delay and four-tap Lagrange
        read. A delay that comes out negative is not taken: the voice reads where it last
        could. last holds the read position the voice ended on, and is moved on. Writes
        zeros past numSamples to the vector's end. */
    void (*read) (const VoiceSweep& sweep, const LineView& line, int32_t& lastWhole, float& lastFraction, float* out, int numSamples);

    /** A layout's reads, shaped and panned, weighted and added into left and right, all
        voices in one pass: each vector of samples is read by every voice in turn, sharing
        the LFO, the depth and the line's write positions. lastWhole and lastFraction hold
        each voice's read position. Gives what read, shape, pan and weigh give, to the bit. */
    void (*layout) (const LayoutStretch& stretch, const LineView& line, int32_t* lastWhole, float* lastFraction,
                    float* left, float* right, int numSamples);

    /** tanh (k y) / tanh (k) on numSamples samples, in place. */
    void (*shape) (float* samples, int numSamples, const ShapeConstants& constants);

    /** Each voice's equal-power gains at one width, from its position (eight lanes). */
    void (*panGains) (const float* panPosition, float width, float* leftGain, float* rightGain);

    /** Adds one voice's samples into a layout's sums, panned by the equal-power law: at
        leftGain and rightGain throughout when width is nullptr, else at each sample's
        width. Works in whole vectors: the voice's samples past numSamples must be silent. */
    void (*pan) (const float* voice, float panPosition, const float* width, float leftGain, float rightGain,
                 float* sumLeft, float* sumRight, int numSamples);

    /** Adds a layout's sums into left and right, each sample weighted by weight. */
    void (*weigh) (const float* sumLeft, const float* sumRight, const float* weight, float* left, float* right, int numSamples);
};

/** The compiled paths this processor can run, widest first; the last one, portable C++,
    runs anywhere.
    A plain array with nothing to destroy: a host may call exit() while its audio thread
    still runs us, and the exit handlers must not free what the voices are reading. */
class KernelTable
{
public:
    static constexpr size_t capacity = 5;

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
