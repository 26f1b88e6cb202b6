// SPDX-License-Identifier: AGPL-3.0-or-later
// The voices' arithmetic, written once with Highway's portable vector operations and
// compiled by foreach_target.h for each instruction set that HWY_TARGETS (set in CMake)
// names: this file includes itself once per set, each time inside a namespace of that
// set's name, and the table at its end lists what was compiled.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VoiceKernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "QuickMath-inl.h"

#include "VoiceKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

HWY_BEFORE_NAMESPACE();
namespace voice_kernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using quick_math::HWY_NAMESPACE::boundedExp2;
using quick_math::HWY_NAMESPACE::reciprocal;

// One frame is eight lanes: one vector where the set holds eight floats, two where it holds four.
using Frame = hn::CappedTag<float, lanes>;
using Half = hn::CappedTag<float, lanes / 2>;

/** Each voice's centre delay at one spread, in samples, split into a whole part and the
    rest, so that the sweep added to the rest stays exact in single precision. Worked out
    afresh by each call, and again only when the spread moves. */
struct Centres
{
    float spread = -1.0f; // no real spread: not worked out yet
    alignas (32) VoiceLayout::WholeLanes whole {};
    alignas (32) VoiceLayout::Lanes wholeAsFloat {}, rest {};

    /** In double precision: at 192 kHz a centre runs to 4,800 samples, where a float keeps
        only 1/2000 of a sample. */
    void place (const VoiceLayout& layout, const DelayShape& shape, float newSpread)
    {
        for (size_t v = 0; v < (size_t) lanes; ++v)
        {
            const auto centre = ((double) newSpread * layout.spreadMs[v] + shape.baseMs) * shape.samplesPerMs;
            const auto floor = std::floor (centre);
            whole[v] = (int32_t) floor;
            wholeAsFloat[v] = (float) floor;
            rest[v] = (float) (centre - floor);
        }
        spread = newSpread;
    }
};

/** Third-order Lagrange interpolation over four taps, with the arithmetic of JUCE's
    DelayLineInterpolationTypes::Lagrange3rd. */
template <class D, class V>
HWY_INLINE V lagrange (D d, V value1, V value2, V value3, V value4, V fraction)
{
    const auto d1 = hn::Sub (fraction, hn::Set (d, 1.0f));
    const auto d2 = hn::Sub (fraction, hn::Set (d, 2.0f));
    const auto d3 = hn::Sub (fraction, hn::Set (d, 3.0f));
    const auto sixth = hn::Set (d, 1.0f / 6.0f), half = hn::Set (d, 0.5f);

    const auto c1 = hn::Neg (hn::Mul (hn::Mul (hn::Mul (d1, d2), d3), sixth));
    const auto c2 = hn::Mul (hn::Mul (d2, d3), half);
    const auto c3 = hn::Neg (hn::Mul (hn::Mul (d1, d3), half));
    const auto c4 = hn::Mul (hn::Mul (d1, d2), sixth);

    const auto weighted = hn::MulAdd (value4, c4, hn::MulAdd (value3, c3, hn::Mul (value2, c2)));
    return hn::MulAdd (value1, c1, hn::Mul (fraction, weighted));
}

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
/** The four slots from a lane's first one on, in one row; with eight lanes, lane + 4's
    in the upper half. (A function, not a lambda: clang gives lambdas no target.) */
template <class D>
HWY_INLINE hn::Vec<D> tapRow (D d, const float* line, const int32_t* index, int lane)
{
    const hn::Full128<float> quad;
    if constexpr (hn::MaxLanes (D()) == 8)
        return hn::Combine (d, hn::LoadU (quad, line + index[lane + 4]), hn::LoadU (quad, line + index[lane]));
    else
        return hn::LoadU (quad, line + index[lane]);
}
#endif

template <class V>
struct Taps
{
    V value1, value2, value3, value4;
};

/** Each lane's four neighbouring slots, from its first one on. Where a vector holds four
    or eight lanes, each lane's slots come in as one 16-byte load and a transpose turns
    them into four vectors of taps, far cheaper than four gathers. */
template <class D, class VI>
HWY_INLINE Taps<hn::Vec<D>> readTaps (D d, const float* line, VI first)
{
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
    alignas (32) int32_t index[lanes];
    hn::Store (first, hn::RebindToSigned<D>(), index);

    // Each row holds one lane's four slots. With eight lanes, lanes i and i + 4 share a
    // row's two halves, and the interleaves below work half by half.
    const auto row0 = tapRow (d, line, index, 0), row1 = tapRow (d, line, index, 1);
    const auto row2 = tapRow (d, line, index, 2), row3 = tapRow (d, line, index, 3);
    const hn::Repartition<double, D> dd;
    const auto low01 = hn::BitCast (dd, hn::InterleaveLower (d, row0, row1));
    const auto low23 = hn::BitCast (dd, hn::InterleaveLower (d, row2, row3));
    const auto high01 = hn::BitCast (dd, hn::InterleaveUpper (d, row0, row1));
    const auto high23 = hn::BitCast (dd, hn::InterleaveUpper (d, row2, row3));
    return { hn::BitCast (d, hn::InterleaveLower (dd, low01, low23)), hn::BitCast (d, hn::InterleaveUpper (dd, low01, low23)),
             hn::BitCast (d, hn::InterleaveLower (dd, high01, high23)), hn::BitCast (d, hn::InterleaveUpper (dd, high01, high23)) };
#else
    return { hn::GatherIndex (d, line, first), hn::GatherIndex (d, line + 1, first), hn::GatherIndex (d, line + 2, first),
             hn::GatherIndex (d, line + 3, first) };
#endif
}

/** One sample of one layout: every voice's delay and read position, and what it reads,
    in vectors of D's width. */
template <class D>
HWY_INLINE void renderFrame (D d, const VoiceLayout& layout, const Centres& centres, VoiceTaps& taps, const DelayShape& shape, const float* line, int lineSize,
                             int writePosition, float lfoCos, float lfoSin, float depth, float* frame)
{
    const hn::RebindToSigned<D> di;
    const auto phaseCos = hn::Set (d, lfoCos), phaseSin = hn::Set (d, lfoSin), depthLanes = hn::Set (d, depth);
    const auto oneWhole = hn::Set (di, 1), size = hn::Set (di, lineSize), start = hn::Set (di, writePosition);

    for (int v = 0; v < lanes; v += (int) hn::Lanes (d))
    {
        const auto lane = (size_t) v;
        if (v >= layout.count)
        {
            hn::StoreU (hn::Zero (d), d, frame + v);
            continue;
        }

        // sin (phase + offset), by angle addition, then the delay: the centre's whole
        // samples stay integer, so the sweep adds to a small number and keeps its precision.
        const auto sweep = hn::MulAdd (phaseSin, hn::LoadU (d, &layout.offsetCos[lane]),
                                       hn::Mul (phaseCos, hn::LoadU (d, &layout.offsetSin[lane])));
        const auto rest = hn::MulAdd (hn::Mul (sweep, depthLanes), hn::LoadU (d, &shape.sweepSamples[lane]),
                                      hn::LoadU (d, &centres.rest[lane]));
        const auto negative = hn::Lt (hn::Add (hn::LoadU (d, &centres.wholeAsFloat[lane]), rest), hn::Zero (d));

        const auto restWhole = hn::Floor (rest);
        auto whole = hn::Add (hn::LoadU (di, &centres.whole[lane]), hn::ConvertTo (di, restWhole));
        auto fraction = hn::Sub (rest, restWhole);

        // As the delay line does: the fraction moves to [1, 2) where the whole part allows,
        // so the four taps straddle the delay.
        const auto canShift = hn::Gt (whole, hn::Zero (di));
        whole = hn::IfThenElse (canShift, hn::Sub (whole, oneWhole), whole);
        fraction = hn::IfThenElse (hn::RebindMask (d, canShift), hn::Add (fraction, hn::Set (d, 1.0f)), fraction);

        // A negative delay is not taken: the voice reads where it last could.
        whole = hn::IfThenElse (hn::RebindMask (di, negative), hn::LoadU (di, &taps.whole[lane]), whole);
        fraction = hn::IfThenElse (negative, hn::LoadU (d, &taps.fraction[lane]), fraction);
        hn::StoreU (whole, di, &taps.whole[lane]);
        hn::StoreU (fraction, d, &taps.fraction[lane]);

        // The first tap counts back from the slot the next sample goes to; the other three
        // follow it, into the line's mirrored slots where it wraps.
        auto first = hn::Add (start, whole);
        first = hn::IfThenElse (hn::Lt (first, size), first, hn::Sub (first, size));
        // Built whole, never default-constructed: GCC gives a vector's default constructor,
        // called from an implicit one, no target, and refuses to inline it on NEON.
        const auto read = readTaps (d, line, first);

        // Lanes past the voice count read real slots but stay silent.
        const auto active = hn::FirstN (d, (size_t) std::max (0, layout.count - v));
        hn::StoreU (hn::IfThenElseZero (active, lagrange (d, read.value1, read.value2, read.value3, read.value4, fraction)), d, frame + v);
    }
}

static void render (const SweepInputs& in, const DelayShape& shape, LagrangeDelayLine& line,
                    const VoiceLayout* const* layouts, VoiceTaps* const* taps, float* const* frames, int layoutCount, int numSamples)
{
    std::array<Centres, 2> centres;
    for (int s = 0; s < numSamples; ++s)
    {
        for (int l = 0; l < layoutCount; ++l)
        {
            const auto& layout = *layouts[l];
            if (! std::equal_to<float>() (in.spread[s], centres[(size_t) l].spread))
                centres[(size_t) l].place (layout, shape, in.spread[s]);

            // Up to four voices take half the work where a vector holds eight.
            auto* frame = frames[l] + s * lanes;
            if (layout.count <= (int) hn::MaxLanes (Half()))
                renderFrame (Half(), layout, centres[(size_t) l], *taps[l], shape, line.data(), line.getSize(), line.getWritePosition(),
                             in.lfoCos[s], in.lfoSin[s], in.depth[s], frame);
            else
                renderFrame (Frame(), layout, centres[(size_t) l], *taps[l], shape, line.data(), line.getSize(), line.getWritePosition(),
                             in.lfoCos[s], in.lfoSin[s], in.depth[s], frame);
        }

        line.pushSample (in.mono[s]);
    }
}

/** tanh (k y) / tanh (k) on every lane, k and the scale chosen by each lane's sign. */
template <class D, class V>
HWY_INLINE V shapeLanes (D d, V samples, const ShapeConstants& constants)
{
    const auto negative = hn::Lt (samples, hn::Zero (d));
    const auto k = hn::IfThenElse (negative, hn::Set (d, constants.k[1]), hn::Set (d, constants.k[0]));
    const auto scale = hn::IfThenElse (negative, hn::Set (d, constants.inverseTanhK[1]), hn::Set (d, constants.inverseTanhK[0]));

    // tanh x = (1 - e^-2x) / (1 + e^-2x). Beyond |x| = 9, tanh is 1 within 3e-8, and
    // the limit keeps e^-2x within 2^+-26.
    const auto limit = hn::Set (d, 9.0f), one = hn::Set (d, 1.0f);
    const auto driven = hn::Clamp (hn::Mul (k, samples), hn::Neg (limit), limit);
    const auto e = boundedExp2 (d, hn::Mul (driven, hn::Set (d, -2.0f * 1.4426950408889634f)));

    const auto denominator = hn::Add (one, e);
    return hn::Mul (hn::Mul (hn::Sub (one, e), reciprocal (d, denominator)), scale);
}

/** Where a vector holds two half frames, shapes the first halves of frames two by two,
    one vector for both; returns how many frames it shaped. */
HWY_INLINE int shapeHalvesInPairs (float* frames, int numFrames, const ShapeConstants& constants)
{
    int frame = 0;
#if HWY_TARGET == HWY_AVX2
    const Frame d;
    const Half h;
    for (; frame + 1 < numFrames; frame += 2)
    {
        auto* first = frames + frame * lanes;
        auto* second = first + lanes;
        const auto shaped = shapeLanes (d, hn::Combine (d, hn::LoadU (h, second), hn::LoadU (h, first)), constants);
        hn::StoreU (hn::LowerHalf (h, shaped), h, first);
        hn::StoreU (hn::UpperHalf (h, shaped), h, second);
    }
#else
    (void) frames, (void) numFrames, (void) constants;
#endif
    return frame;
}

static void shape (float* frames, int numFrames, int activeLanes, const ShapeConstants& constants)
{
    const Frame d;
    const Half h;

    if (activeLanes > (int) hn::MaxLanes (h))
    {
        for (size_t i = 0; i < (size_t) numFrames * lanes; i += hn::Lanes (d))
            hn::StoreU (shapeLanes (d, hn::LoadU (d, frames + i), constants), d, frames + i);
        return;
    }

    // Up to four voices: only each frame's first half sounds.
    const auto paired = shapeHalvesInPairs (frames, numFrames, constants);
    for (int frame = paired; frame < numFrames; ++frame)
        for (size_t v = 0; v < (size_t) activeLanes; v += hn::Lanes (h))
        {
            auto* lane = frames + frame * lanes + v;
            hn::StoreU (shapeLanes (h, hn::LoadU (h, lane), constants), h, lane);
        }
}

/** Each voice's equal-power gains at one width. Worked out afresh by each call, and again
    only when the width moves. */
struct PanGains
{
    float width = -1.0f; // no real width: not worked out yet
    alignas (32) VoiceLayout::Lanes left {}, right {};

    void place (const VoiceLayout& layout, float newWidth)
    {
        const Frame d;
        const auto halfPi = hn::Set (d, 1.5707963267948966f), half = hn::Set (d, 0.5f), widthLanes = hn::Set (d, newWidth);
        for (int v = 0; v < lanes; v += (int) hn::Lanes (d))
        {
            const auto lane = (size_t) v;
            const auto position = hn::LoadU (d, &layout.panPosition[lane]);
            const auto theta = hn::Mul (hn::MulAdd (hn::Sub (position, half), widthLanes, half), halfPi);
            const auto active = hn::FirstN (d, (size_t) std::max (0, layout.count - v));
            hn::StoreU (hn::IfThenElseZero (active, hn::Cos (d, theta)), d, &left[lane]);
            hn::StoreU (hn::IfThenElseZero (active, hn::Sin (d, theta)), d, &right[lane]);
        }
        width = newWidth;
    }
};

/** One frame's voices panned and summed, in vectors of D's width over the first
    voiceLanes lanes (the others are silent). */
template <class D>
HWY_INLINE void panFrame (D d, const float* frame, const PanGains& gains, int voiceLanes, float& left, float& right)
{
    auto voicesLeft = hn::Zero (d), voicesRight = hn::Zero (d);
    for (int v = 0; v < voiceLanes; v += (int) hn::Lanes (d))
    {
        const auto voices = hn::LoadU (d, frame + v);
        voicesLeft = hn::MulAdd (voices, hn::LoadU (d, &gains.left[(size_t) v]), voicesLeft);
        voicesRight = hn::MulAdd (voices, hn::LoadU (d, &gains.right[(size_t) v]), voicesRight);
    }
    left = hn::GetLane (hn::SumOfLanes (d, voicesLeft));
    right = hn::GetLane (hn::SumOfLanes (d, voicesRight));
}

static void pan (const float* const* frames, const VoiceLayout* const* layouts, const float* const* gains, int layoutCount,
                 const float* width, float* left, float* right, int numSamples)
{
    std::array<PanGains, 2> panGains;
    for (int s = 0; s < numSamples; ++s)
    {
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int l = 0; l < layoutCount; ++l)
        {
            const auto& layout = *layouts[l];
            auto& layoutGains = panGains[(size_t) l];
            if (! std::equal_to<float>() (width[s], layoutGains.width))
                layoutGains.place (layout, width[s]);

            // Up to four voices sum over half a frame, as they were rendered.
            float voicesLeft, voicesRight;
            const auto* frame = frames[l] + s * lanes;
            if (layout.count <= (int) hn::MaxLanes (Half()))
                panFrame (Half(), frame, layoutGains, lanes / 2, voicesLeft, voicesRight);
            else
                panFrame (Frame(), frame, layoutGains, lanes, voicesLeft, voicesRight);

            sumLeft += gains[l][s] * voicesLeft;
            sumRight += gains[l][s] * voicesRight;
        }
        left[s] = sumLeft;
        right[s] = sumRight;
    }
}

} // namespace voice_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace voice_kernels
{
namespace
{
#if HWY_ARCH_X86
// Highway's own choice of target lives in its shared library; a plug-in should not need
// one more library on the user's machine, so the processor is asked here, through the
// compiler's CPU check, for exactly the features each compiled set was built with.
bool supportsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("bmi")
           && __builtin_cpu_supports ("bmi2") && __builtin_cpu_supports ("f16c") && __builtin_cpu_supports ("sse4.2");
}

bool supportsSse4()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("sse4.2") && __builtin_cpu_supports ("sse4.1") && __builtin_cpu_supports ("ssse3");
}
#endif

// The portable path is Highway's emulated 128-bit vectors, or its scalar target where the
// compiler cannot build those (GCC before 12.3): plain C++ that runs on any processor.
#if HWY_TARGETS & HWY_EMU128
namespace portable = N_EMU128;
constexpr int64_t portableTarget = HWY_EMU128;
#else
namespace portable = N_SCALAR;
constexpr int64_t portableTarget = HWY_SCALAR;
#endif

KernelTable compiledAndSupported()
{
    KernelTable kernels;
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2)
    if (supportsAvx2())
        kernels.add ({ "AVX2", HWY_AVX2, &N_AVX2::render, &N_AVX2::shape, &N_AVX2::pan });
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4)
    if (supportsSse4())
        kernels.add ({ "SSE4", HWY_SSE4, &N_SSE4::render, &N_SSE4::shape, &N_SSE4::pan });
#endif
#if HWY_ARCH_ARM_A64 && (HWY_TARGETS & HWY_NEON)
    // Every 64-bit Arm processor has NEON: it is part of the architecture's baseline.
    kernels.add ({ "NEON", HWY_NEON, &N_NEON::render, &N_NEON::shape, &N_NEON::pan });
#endif
    kernels.add ({ "portable", portableTarget, &portable::render, &portable::shape, &portable::pan });
    return kernels;
}
} // namespace

const KernelTable& available()
{
    static const auto kernels = compiledAndSupported();
    return kernels;
}

const Kernels& best() { return available().front(); }
} // namespace voice_kernels
#endif
