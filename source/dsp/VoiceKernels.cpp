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

// A vector of neighbouring samples: as many as the set holds floats, up to sixteen.
using Frame = hn::CappedTag<float, maxVectorLanes>;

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
HWY_INLINE hn::Vec<D> tapRow (D d, const float* line, const uint32_t* index, int lane)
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
HWY_INLINE Taps<hn::Vec<D>> readTaps (D d, const float* line, int readable, VI first)
{
#if HWY_TARGET == HWY_AVX3
    // Sixteen neighbouring samples of one voice read within a short stretch of the line:
    // each sample's first tap is one slot back from the one before, give or take the
    // sweep's drift (a fraction of a slot). So the taps usually lie in 32 slots that two
    // loads bring in, and one two-table permute per tap picks them out; far cheaper
    // than four gathers. Where the line wraps inside the stretch, the gathers serve.
    if constexpr (hn::MaxLanes (D()) == 16)
    {
        // The last sample's first tap is the lowest but where the line wraps: counted from
        // it, every lane's taps lie in the 32 slots, or one lane shows they do not.
        const auto base = _mm_extract_epi32 (_mm512_extracti32x4_epi32 (first.raw, 3), 3);
        const auto offset = _mm512_sub_epi32 (first.raw, _mm512_set1_epi32 (base));
        if (base + 32 <= readable && _mm512_cmplt_epu32_mask (offset, _mm512_set1_epi32 (29)) == 0xffff)
        {
            const auto low = _mm512_loadu_ps (line + base), high = _mm512_loadu_ps (line + base + 16);
            const auto one = _mm512_set1_epi32 (1);
            const auto offset2 = _mm512_add_epi32 (offset, one), offset3 = _mm512_add_epi32 (offset2, one);
            return { hn::Vec<D> { _mm512_permutex2var_ps (low, offset, high) },
                     hn::Vec<D> { _mm512_permutex2var_ps (low, offset2, high) },
                     hn::Vec<D> { _mm512_permutex2var_ps (low, offset3, high) },
                     hn::Vec<D> { _mm512_permutex2var_ps (low, _mm512_add_epi32 (offset3, one), high) } };
        }
    }
#else
    (void) readable;
#endif
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
    // Unsigned, as the slots are: the addresses then need no sign extension.
    alignas (64) uint32_t index[maxVectorLanes];
    hn::Store (hn::BitCast (hn::RebindToUnsigned<D>(), first), hn::RebindToUnsigned<D>(), index);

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

/** tanh (k y) / tanh (k) on every lane, k and the scale chosen by each lane's sign. */
template <class D, class V>
HWY_INLINE V shapeLanes (D d, V samples, const ShapeConstants& constants)
{
    const auto negative = hn::Lt (samples, hn::Zero (d));
    const auto k = hn::IfThenElse (negative, hn::Set (d, constants.k[1]), hn::Set (d, constants.k[0]));
    const auto scale = hn::IfThenElse (negative, hn::Set (d, constants.inverseTanhK[1]), hn::Set (d, constants.inverseTanhK[0]));
    return hn::Mul (quick_math::HWY_NAMESPACE::tanh (d, hn::Mul (k, samples)), scale);
}

/** Where each of a vector's samples went into the line: its write position. */
template <class DI>
HWY_INLINE hn::Vec<DI> writePositions (DI di, const LineView& line, int s)
{
    const auto position = hn::Sub (hn::Set (di, line.writePosition - s), hn::Iota (di, 0));
    return hn::IfThenElse (hn::Lt (position, hn::Zero (di)), hn::Add (position, hn::Set (di, line.size)), position);
}

/** What one voice reads for a vector of samples, of which the first valid are real (a
    stretch's end may leave fewer). wave is the voice's LFO value for each sample,
    centreWhole and centreRest its centre delay. A careful read takes the delays that
    come out negative or below one sample as they must be taken; any other voice's delay
    stays at a sample or more for the whole stretch, which the caller has made sure of. */
template <class D, class V = hn::Vec<D>, class VI = hn::Vec<hn::RebindToSigned<D>>>
HWY_INLINE V readVoice (D d, V wave, V depth, VI centreWhole, V centreRest, float sweepSamples, VI position, const LineView& line,
                        bool careful, int valid, bool last, int32_t& lastWhole, float& lastFraction)
{
    const hn::RebindToSigned<D> di;
    const auto numLanes = (int) hn::Lanes (d);

    // The centre's whole samples stay integer, so the sweep adds to a small number and
    // keeps its precision.
    const auto rest = hn::MulAdd (hn::Mul (wave, depth), hn::Set (d, sweepSamples), centreRest);
    const auto restWhole = hn::Floor (rest);
    auto whole = hn::Add (centreWhole, hn::ConvertTo (di, restWhole));
    auto fraction = hn::Sub (rest, restWhole);

    // As the delay line does: the fraction moves to [1, 2) where the whole part allows,
    // so the four taps straddle the delay.
    if (careful)
    {
        const auto canShift = hn::Gt (whole, hn::Zero (di));
        whole = hn::IfThenElse (canShift, hn::Sub (whole, hn::Set (di, 1)), whole);
        fraction = hn::IfThenElse (hn::RebindMask (d, canShift), hn::Add (fraction, hn::Set (d, 1.0f)), fraction);
    }
    else
    {
        whole = hn::Sub (whole, hn::Set (di, 1));
        fraction = hn::Add (fraction, hn::Set (d, 1.0f));
    }

    if (careful || last)
    {
        alignas (64) int32_t wholes[maxVectorLanes];
        alignas (64) float fractions[maxVectorLanes];
        hn::Store (whole, di, wholes);
        hn::Store (fraction, d, fractions);

        // A negative delay is not taken: the voice reads where it last could, which may
        // be the sample before, so those lanes go one after another.
        const auto delay = hn::Add (hn::ConvertTo (d, centreWhole), rest);
        const auto negative = hn::And (hn::Lt (delay, hn::Zero (d)), hn::FirstN (d, (size_t) valid));
        if (careful && ! hn::AllFalse (d, negative))
        {
            alignas (64) float delays[maxVectorLanes];
            hn::Store (delay, d, delays);
            for (int i = 0; i < valid; ++i)
            {
                if (delays[i] < 0.0f)
                {
                    wholes[i] = i == 0 ? lastWhole : wholes[i - 1];
                    fractions[i] = i == 0 ? lastFraction : fractions[i - 1];
                }
            }
            whole = hn::Load (di, wholes);
            fraction = hn::Load (d, fractions);
        }
        lastWhole = wholes[valid - 1];
        lastFraction = fractions[valid - 1];
    }

    // The first tap counts back from the slot each sample went to; the other three follow
    // it, into the line's mirrored slots where it wraps.
    auto first = hn::Add (position, whole);
    first = hn::IfThenElse (hn::Lt (first, hn::Set (di, line.size)), first, hn::Sub (first, hn::Set (di, line.size)));
    if (valid < numLanes) // what the lanes past the stretch read is anyone's guess: keep it inside
        first = hn::Min (hn::Max (first, hn::Zero (di)), hn::Set (di, line.size - 1));
    // Built whole, never default-constructed: GCC gives a vector's default constructor,
    // called from an implicit one, no target, and refuses to inline it on NEON.
    const auto taps = readTaps (d, line.data, line.size + LineView::mirroredSlots, first);

    // A read with no whole sample back starts at the slot its own sample has just taken;
    // what that slot held before lies oldestBack slots back.
    auto value1 = taps.value1;
    if (careful)
    {
        const auto noWhole = hn::Eq (whole, hn::Zero (di));
        if (! hn::AllFalse (di, noWhole))
        {
            auto oldest = hn::Add (position, hn::Set (di, line.oldestBack));
            oldest = hn::IfThenElse (hn::Lt (oldest, hn::Set (di, line.size)), oldest, hn::Sub (oldest, hn::Set (di, line.size)));
            value1 = hn::IfThenElse (hn::RebindMask (d, noWhole), hn::GatherIndex (d, line.data, oldest), value1);
        }
    }

    return lagrange (d, value1, taps.value2, taps.value3, taps.value4, fraction);
}

/** sin (phase + offset) for each sample, by angle addition. */
template <class D, class V>
HWY_INLINE V voiceWave (D d, V lfoCos, V lfoSin, float offsetCos, float offsetSin)
{
    return hn::MulAdd (lfoSin, hn::Set (d, offsetCos), hn::Mul (lfoCos, hn::Set (d, offsetSin)));
}

static void read (const VoiceSweep& sweep, const LineView& line, int32_t& lastWhole, float& lastFraction, float* out, int numSamples)
{
    const Frame d;
    const hn::RebindToSigned<Frame> di;
    const auto numLanes = (int) hn::Lanes (d);
    for (int s = 0; s < numSamples; s += numLanes)
    {
        const auto valid = std::min (numLanes, numSamples - s);
        const auto wave = voiceWave (d, hn::LoadU (d, sweep.lfoCos + s), hn::LoadU (d, sweep.lfoSin + s), sweep.offsetCos, sweep.offsetSin);
        const auto centreWhole = sweep.centreWhole != nullptr ? hn::LoadU (di, sweep.centreWhole + s) : hn::Set (di, sweep.steadyWhole);
        const auto centreRest = sweep.centreRest != nullptr ? hn::LoadU (d, sweep.centreRest + s) : hn::Set (d, sweep.steadyRest);
        const auto read = readVoice (d, wave, hn::LoadU (d, sweep.depth + s), centreWhole, centreRest, sweep.sweepSamples,
                                     writePositions (di, line, s), line, true, valid, s + numLanes >= numSamples, lastWhole, lastFraction);
        hn::StoreU (hn::IfThenElseZero (hn::FirstN (d, (size_t) valid), read), d, out + s);
    }
}

static void lfo (const double* startCos, const double* startSin, double turnCos, double turnSin, float* cosOut, float* sinOut, int numSamples)
{
    const hn::CappedTag<double, lfoChains> dd;
    const hn::Rebind<float, decltype (dd)> df;
    constexpr size_t chains = (size_t) lfoChains;
    const auto step = hn::Lanes (dd);
    const auto tc = hn::Set (dd, turnCos), ts = hn::Set (dd, turnSin);
    for (size_t c = 0; c < chains; c += step)
    {
        auto phaseCos = hn::LoadU (dd, startCos + c), phaseSin = hn::LoadU (dd, startSin + c);
        for (size_t i = c; i < (size_t) numSamples; i += chains)
        {
            hn::StoreU (hn::DemoteTo (df, phaseCos), df, cosOut + i);
            hn::StoreU (hn::DemoteTo (df, phaseSin), df, sinOut + i);
            const auto turnedCos = hn::MulSub (phaseCos, tc, hn::Mul (phaseSin, ts));
            phaseSin = hn::MulAdd (phaseSin, tc, hn::Mul (phaseCos, ts));
            phaseCos = turnedCos;
        }
    }
}

static void centres (const float* spread, double spreadSamples, double baseSamples, int32_t* whole, float* rest, int numSamples)
{
    const hn::CappedTag<double, lanes / 2> dd;
    const hn::Rebind<float, decltype (dd)> df;
    const hn::Rebind<int32_t, decltype (dd)> di;
    const auto scale = hn::Set (dd, spreadSamples), base = hn::Set (dd, baseSamples);
    for (size_t i = 0; i < (size_t) numSamples; i += hn::Lanes (dd))
    {
        const auto centre = hn::MulAdd (hn::PromoteTo (dd, hn::LoadU (df, spread + i)), scale, base);
        const auto floor = hn::Floor (centre);
        hn::StoreU (hn::DemoteTo (di, floor), di, whole + i);
        hn::StoreU (hn::DemoteTo (df, hn::Sub (centre, floor)), df, rest + i);
    }
}

static void shape (float* samples, int numSamples, const ShapeConstants& constants)
{
    const Frame d;
    const auto numLanes = hn::Lanes (d);
    size_t i = 0;
    for (; i + numLanes <= (size_t) numSamples; i += numLanes)
        hn::StoreU (shapeLanes (d, hn::LoadU (d, samples + i), constants), d, samples + i);

    // A run of one drive can end anywhere, and the next run's samples are not ours.
    if (i < (size_t) numSamples)
    {
        alignas (64) float tail[maxVectorLanes] {};
        std::copy (samples + i, samples + numSamples, tail);
        hn::Store (shapeLanes (d, hn::Load (d, tail), constants), d, tail);
        std::copy (tail, tail + (numSamples - (int) i), samples + i);
    }
}

/** Equal-power gains for positions at a width: what every path computes them by, so that
    they agree to the bit. */
template <class D, class V>
HWY_INLINE void equalPower (D d, V offsetFromCentre, V width, V& leftGain, V& rightGain)
{
    const auto theta = hn::Mul (hn::MulAdd (offsetFromCentre, width, hn::Set (d, 0.5f)), hn::Set (d, 1.5707963267948966f));
    leftGain = hn::Cos (d, theta);
    rightGain = hn::Sin (d, theta);
}

static void panGains (const float* panPosition, float width, float* leftGain, float* rightGain)
{
    const hn::CappedTag<float, lanes> d;
    for (size_t v = 0; v < (size_t) lanes; v += hn::Lanes (d))
    {
        auto left = hn::Zero (d), right = hn::Zero (d);
        equalPower (d, hn::Sub (hn::LoadU (d, panPosition + v), hn::Set (d, 0.5f)), hn::Set (d, width), left, right);
        hn::StoreU (left, d, leftGain + v);
        hn::StoreU (right, d, rightGain + v);
    }
}

static void pan (const float* voice, float panPosition, const float* width, float leftGain, float rightGain,
                 float* sumLeft, float* sumRight, int numSamples)
{
    const Frame d;
    const auto numLanes = hn::Lanes (d);
    const auto offset = hn::Sub (hn::Set (d, panPosition), hn::Set (d, 0.5f));
    for (size_t i = 0; i < (size_t) numSamples; i += numLanes)
    {
        auto left = hn::Set (d, leftGain), right = hn::Set (d, rightGain);
        if (width != nullptr)
            equalPower (d, offset, hn::LoadU (d, width + i), left, right);
        const auto samples = hn::LoadU (d, voice + i);
        hn::StoreU (hn::MulAdd (samples, left, hn::LoadU (d, sumLeft + i)), d, sumLeft + i);
        hn::StoreU (hn::MulAdd (samples, right, hn::LoadU (d, sumRight + i)), d, sumRight + i);
    }
}

static void weigh (const float* sumLeft, const float* sumRight, const float* weight, float* left, float* right, int numSamples)
{
    const Frame d;
    for (size_t i = 0; i < (size_t) numSamples; i += hn::Lanes (d))
    {
        const auto w = hn::LoadU (d, weight + i);
        hn::StoreU (hn::MulAdd (hn::LoadU (d, sumLeft + i), w, hn::LoadU (d, left + i)), d, left + i);
        hn::StoreU (hn::MulAdd (hn::LoadU (d, sumRight + i), w, hn::LoadU (d, right + i)), d, right + i);
    }
}

static void layout (const LayoutStretch& stretch, const LineView& line, int32_t* lastWhole, float* lastFraction,
                    float* left, float* right, int numSamples)
{
    const Frame d;
    const hn::RebindToSigned<Frame> di;
    const auto numLanes = (int) hn::Lanes (d);
    for (int s = 0; s < numSamples; s += numLanes)
    {
        const auto valid = std::min (numLanes, numSamples - s);
        const auto last = s + numLanes >= numSamples;
        const auto lfoCos = hn::LoadU (d, stretch.lfoCos + s), lfoSin = hn::LoadU (d, stretch.lfoSin + s);
        const auto depth = hn::LoadU (d, stretch.depth + s);
        const auto position = writePositions (di, line, s);
        auto sumLeft = hn::Zero (d), sumRight = hn::Zero (d);

        for (size_t v = 0; v < (size_t) stretch.count; ++v)
        {
            const auto wave = voiceWave (d, lfoCos, lfoSin, stretch.offsetCos[v], stretch.offsetSin[v]);
            auto read = readVoice (d, wave, depth, hn::Set (di, stretch.centreWhole[v]), hn::Set (d, stretch.centreRest[v]),
                                   stretch.sweepSamples[v], position, line, stretch.careful[v], valid, last, lastWhole[v], lastFraction[v]);
            if (stretch.shape != nullptr)
                read = shapeLanes (d, read, *stretch.shape);
            sumLeft = hn::MulAdd (read, hn::Set (d, stretch.leftGain[v]), sumLeft);
            sumRight = hn::MulAdd (read, hn::Set (d, stretch.rightGain[v]), sumRight);
        }

        if (valid < numLanes) // the lanes past the stretch read whatever they found
        {
            sumLeft = hn::IfThenElseZero (hn::FirstN (d, (size_t) valid), sumLeft);
            sumRight = hn::IfThenElseZero (hn::FirstN (d, (size_t) valid), sumRight);
        }
        const auto weight = hn::LoadU (d, stretch.weight + s);
        hn::StoreU (hn::MulAdd (sumLeft, weight, hn::LoadU (d, left + s)), d, left + s);
        hn::StoreU (hn::MulAdd (sumRight, weight, hn::LoadU (d, right + s)), d, right + s);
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

bool supportsAvx512()
{
    __builtin_cpu_init();
    return supportsAvx2() && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
           && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");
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
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX3)
    if (supportsAvx512())
        kernels.add ({ "AVX512", HWY_AVX3, &N_AVX3::lfo, &N_AVX3::centres, &N_AVX3::read, &N_AVX3::layout, &N_AVX3::shape, &N_AVX3::panGains, &N_AVX3::pan, &N_AVX3::weigh });
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2)
    if (supportsAvx2())
        kernels.add ({ "AVX2", HWY_AVX2, &N_AVX2::lfo, &N_AVX2::centres, &N_AVX2::read, &N_AVX2::layout, &N_AVX2::shape, &N_AVX2::panGains, &N_AVX2::pan, &N_AVX2::weigh });
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4)
    if (supportsSse4())
        kernels.add ({ "SSE4", HWY_SSE4, &N_SSE4::lfo, &N_SSE4::centres, &N_SSE4::read, &N_SSE4::layout, &N_SSE4::shape, &N_SSE4::panGains, &N_SSE4::pan, &N_SSE4::weigh });
#endif
#if HWY_ARCH_ARM_A64 && (HWY_TARGETS & HWY_NEON)
    // Every 64-bit Arm processor has NEON: it is part of the architecture's baseline.
    kernels.add ({ "NEON", HWY_NEON, &N_NEON::lfo, &N_NEON::centres, &N_NEON::read, &N_NEON::layout, &N_NEON::shape, &N_NEON::panGains, &N_NEON::pan, &N_NEON::weigh });
#endif
    kernels.add ({ "portable", portableTarget, &portable::lfo, &portable::centres, &portable::read, &portable::layout, &portable::shape, &portable::panGains, &portable::pan, &portable::weigh });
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
