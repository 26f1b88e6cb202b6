// The voices' arithmetic, written once with Highway's portable vector operations and
// compiled by foreach_target.h for each instruction set that HWY_TARGETS (set in CMake)
// names: this file includes itself once per set, each time inside a namespace of that
// set's name, and the table at its end lists what was compiled.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VoiceKernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "VoiceKernels.h"

#include <algorithm>
#include <cmath>
#include <functional>

HWY_BEFORE_NAMESPACE();
namespace voice_kernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// One frame is eight lanes: one vector where the set holds eight floats, two where it holds four.
using Frame = hn::CappedTag<float, lanes>;
using FrameWhole = hn::RebindToSigned<Frame>;

/** Recomputes a layout's centre delays for a new spread, in double precision: at 192 kHz
    a centre runs to 4,800 samples, where a float keeps only 1/2000 of a sample. */
void updateCentres (VoiceLayout& layout, const DelayShape& shape, float spread)
{
    for (size_t v = 0; v < (size_t) lanes; ++v)
    {
        const auto centre = ((double) spread * layout.spreadMs[v] + shape.baseMs) * shape.samplesPerMs;
        const auto whole = std::floor (centre);
        layout.centreWhole[v] = (int32_t) whole;
        layout.centreWholeAsFloat[v] = (float) whole;
        layout.centreRest[v] = (float) (centre - whole);
    }
    layout.centreSpread = spread;
}

/** Third-order Lagrange interpolation over four taps, as LagrangeDelayLine::interpolate. */
template <class V>
HWY_INLINE V lagrange (Frame d, V value1, V value2, V value3, V value4, V fraction)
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

/** One sample of one layout: every voice's delay and read position, and what it reads. */
HWY_INLINE void renderFrame (VoiceLayout& layout, const DelayShape& shape, const float* line, int lineSize,
                             int writePosition, float lfoCos, float lfoSin, float depth, float* frame)
{
    const Frame d;
    const FrameWhole di;
    const auto phaseCos = hn::Set (d, lfoCos), phaseSin = hn::Set (d, lfoSin), depthLanes = hn::Set (d, depth);
    const auto oneWhole = hn::Set (di, 1), size = hn::Set (di, lineSize), start = hn::Set (di, writePosition);

    for (int v = 0; v < lanes; v += (int) hn::Lanes (d))
    {
        const auto lane = (size_t) v;

        // sin (phase + offset), by angle addition, then the delay: the centre's whole
        // samples stay integer, so the sweep adds to a small number and keeps its precision.
        const auto sweep = hn::MulAdd (phaseSin, hn::LoadU (d, &layout.offsetCos[lane]),
                                       hn::Mul (phaseCos, hn::LoadU (d, &layout.offsetSin[lane])));
        const auto rest = hn::MulAdd (hn::Mul (sweep, depthLanes), hn::LoadU (d, &shape.sweepSamples[lane]),
                                      hn::LoadU (d, &layout.centreRest[lane]));
        const auto negative = hn::Lt (hn::Add (hn::LoadU (d, &layout.centreWholeAsFloat[lane]), rest), hn::Zero (d));

        const auto restWhole = hn::Floor (rest);
        auto whole = hn::Add (hn::LoadU (di, &layout.centreWhole[lane]), hn::ConvertTo (di, restWhole));
        auto fraction = hn::Sub (rest, restWhole);

        // As the delay line does: the fraction moves to [1, 2) where the whole part allows,
        // so the four taps straddle the delay.
        const auto canShift = hn::Gt (whole, hn::Zero (di));
        whole = hn::IfThenElse (canShift, hn::Sub (whole, oneWhole), whole);
        fraction = hn::IfThenElse (hn::RebindMask (d, canShift), hn::Add (fraction, hn::Set (d, 1.0f)), fraction);

        // A negative delay is not taken: the voice reads where it last could.
        whole = hn::IfThenElse (hn::RebindMask (di, negative), hn::LoadU (di, &layout.tapWhole[lane]), whole);
        fraction = hn::IfThenElse (negative, hn::LoadU (d, &layout.tapFraction[lane]), fraction);
        hn::StoreU (whole, di, &layout.tapWhole[lane]);
        hn::StoreU (fraction, d, &layout.tapFraction[lane]);

        // The first tap counts back from the slot the next sample goes to; the other three
        // follow it, into the line's mirrored slots where it wraps.
        auto first = hn::Add (start, whole);
        first = hn::IfThenElse (hn::Lt (first, size), first, hn::Sub (first, size));
        const auto value1 = hn::GatherIndex (d, line, first);
        const auto value2 = hn::GatherIndex (d, line + 1, first);
        const auto value3 = hn::GatherIndex (d, line + 2, first);
        const auto value4 = hn::GatherIndex (d, line + 3, first);

        // Lanes past the voice count read real slots but stay silent.
        const auto active = hn::FirstN (d, (size_t) std::max (0, layout.count - v));
        hn::StoreU (hn::IfThenElseZero (active, lagrange (d, value1, value2, value3, value4, fraction)), d, frame + v);
    }
}

void render (const SweepInputs& in, const DelayShape& shape, LagrangeDelayLine& line,
             VoiceLayout* const* layouts, float* const* frames, int layoutCount, int numSamples)
{
    for (int s = 0; s < numSamples; ++s)
    {
        for (int l = 0; l < layoutCount; ++l)
        {
            auto& layout = *layouts[l];
            if (! std::equal_to<float>() (in.spread[s], layout.centreSpread))
                updateCentres (layout, shape, in.spread[s]);

            renderFrame (layout, shape, line.data(), line.getSize(), line.getWritePosition(),
                         in.lfoCos[s], in.lfoSin[s], in.depth[s], frames[l] + s * lanes);
        }

        line.pushSample (in.mono[s]);
    }
}

void shape (float* frames, int numFrames, const ShapeConstants& constants)
{
    const hn::ScalableTag<float> d;
    const auto kPositive = hn::Set (d, constants.k[0]), kNegative = hn::Set (d, constants.k[1]);
    const auto scalePositive = hn::Set (d, constants.inverseTanhK[0]), scaleNegative = hn::Set (d, constants.inverseTanhK[1]);
    // tanh is 1 in float beyond 20; the limit keeps Tanh's exp finite for any input.
    const auto limit = hn::Set (d, 20.0f);

    const auto count = (size_t) numFrames * lanes;
    for (size_t i = 0; i < count; i += hn::Lanes (d))
    {
        const auto samples = hn::LoadU (d, frames + i);
        const auto negative = hn::Lt (samples, hn::Zero (d));
        const auto driven = hn::Clamp (hn::Mul (hn::IfThenElse (negative, kNegative, kPositive), samples), hn::Neg (limit), limit);
        hn::StoreU (hn::Mul (hn::Tanh (d, driven), hn::IfThenElse (negative, scaleNegative, scalePositive)), d, frames + i);
    }
}

/** Equal-power gains for each voice's place, spread by width. */
HWY_INLINE void updatePanGains (VoiceLayout& layout, float width)
{
    const Frame d;
    const auto halfPi = hn::Set (d, 1.5707963267948966f), half = hn::Set (d, 0.5f), widthLanes = hn::Set (d, width);
    for (int v = 0; v < lanes; v += (int) hn::Lanes (d))
    {
        const auto lane = (size_t) v;
        const auto position = hn::LoadU (d, &layout.panPosition[lane]);
        const auto theta = hn::Mul (hn::MulAdd (hn::Sub (position, half), widthLanes, half), halfPi);
        const auto active = hn::FirstN (d, (size_t) std::max (0, layout.count - v));
        hn::StoreU (hn::IfThenElseZero (active, hn::Cos (d, theta)), d, &layout.panLeft[lane]);
        hn::StoreU (hn::IfThenElseZero (active, hn::Sin (d, theta)), d, &layout.panRight[lane]);
    }
    layout.panWidth = width;
}

void pan (const float* const* frames, VoiceLayout* const* layouts, const float* const* gains, int layoutCount,
          const float* width, float* left, float* right, int numSamples)
{
    const Frame d;
    for (int s = 0; s < numSamples; ++s)
    {
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int l = 0; l < layoutCount; ++l)
        {
            auto& layout = *layouts[l];
            if (! std::equal_to<float>() (width[s], layout.panWidth))
                updatePanGains (layout, width[s]);

            auto voicesLeft = hn::Zero (d), voicesRight = hn::Zero (d);
            for (int v = 0; v < lanes; v += (int) hn::Lanes (d))
            {
                const auto voices = hn::LoadU (d, frames[l] + s * lanes + v);
                voicesLeft = hn::MulAdd (voices, hn::LoadU (d, &layout.panLeft[(size_t) v]), voicesLeft);
                voicesRight = hn::MulAdd (voices, hn::LoadU (d, &layout.panRight[(size_t) v]), voicesRight);
            }
            sumLeft += gains[l][s] * hn::GetLane (hn::SumOfLanes (d, voicesLeft));
            sumRight += gains[l][s] * hn::GetLane (hn::SumOfLanes (d, voicesRight));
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

std::vector<Kernels> compiledAndSupported()
{
    std::vector<Kernels> kernels;
#if HWY_TARGETS & HWY_AVX2
    if (supportsAvx2())
        kernels.push_back ({ "AVX2", &N_AVX2::render, &N_AVX2::shape, &N_AVX2::pan });
#endif
#if HWY_TARGETS & HWY_SSE4
    if (supportsSse4())
        kernels.push_back ({ "SSE4", &N_SSE4::render, &N_SSE4::shape, &N_SSE4::pan });
#endif
    // The baseline build of the same code (HWY_NAMESPACE is the static target's here),
    // for any x86-64 and for other processors.
    kernels.push_back ({ "portable", &HWY_NAMESPACE::render, &HWY_NAMESPACE::shape, &HWY_NAMESPACE::pan });
    return kernels;
}
} // namespace

const std::vector<Kernels>& available()
{
    static const auto kernels = compiledAndSupported();
    return kernels;
}

const Kernels& best() { return available().front(); }
} // namespace voice_kernels
#endif
