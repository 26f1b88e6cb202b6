// SPDX-License-Identifier: AGPL-3.0-or-later
// Two shortcuts the voices' shaper takes on every lane, exact enough for audio over the
// range it uses them in, and far cheaper than the general functions. Like Highway's own
// -inl.h headers it is included once per instruction set, inside that set's namespace,
// by a file that foreach_target.h compiles for each set: the guard below lets it in again
// each time HWY_TARGET_TOGGLE flips.
#if defined(VCHORUS_DSP_QUICK_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VCHORUS_DSP_QUICK_MATH_INL_H_
#undef VCHORUS_DSP_QUICK_MATH_INL_H_
#else
#define VCHORUS_DSP_QUICK_MATH_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace quick_math::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** 2^t for |t| <= 26: the whole part of t goes into the exponent bits, 2^f for the rest
    (|f| <= 1/2) is its Taylor series to the sixth power, within 3e-7 relative.
    Highway's Exp covers every float and costs half as much again, which showed in the
    voices' cost. */
template <class D, class V>
HWY_INLINE V boundedExp2 (D d, V t)
{
    const hn::RebindToSigned<D> di;
    const auto whole = hn::NearestInt (t);
    const auto f = hn::Sub (t, hn::ConvertTo (d, whole));

    // ln2^n / n!, n = 6 down to 1
    auto series = hn::Set (d, 1.5403530393381606e-4f);
    series = hn::MulAdd (series, f, hn::Set (d, 1.3333558146428443e-3f));
    series = hn::MulAdd (series, f, hn::Set (d, 9.618129107628477e-3f));
    series = hn::MulAdd (series, f, hn::Set (d, 5.550410866482158e-2f));
    series = hn::MulAdd (series, f, hn::Set (d, 2.4022650695910072e-1f));
    series = hn::MulAdd (series, f, hn::Set (d, 6.931471805599453e-1f));
    series = hn::MulAdd (series, f, hn::Set (d, 1.0f));

    const auto power = hn::BitCast (d, hn::ShiftLeft<23> (hn::Add (whole, hn::Set (di, 127))));
    return hn::Mul (series, power);
}

/** 1 / x from the processor's quick reciprocal and Newton steps, within 2.5e-7 relative
    for 1 <= x <= 7e7: far cheaper than a divide. Each step doubles the bits of the
    estimate; x86's estimate has 12 of them and needs one step, NEON's has 8 and needs
    two (with one it was off by 1.5e-5 relative, which showed in the output). */
template <class D, class V>
HWY_INLINE V reciprocal (D d, V x)
{
    const auto two = hn::Set (d, 2.0f);
    auto estimate = hn::ApproximateReciprocal (x);
    estimate = hn::Mul (estimate, hn::NegMulAdd (x, estimate, two));
#if HWY_TARGET == HWY_NEON
    estimate = hn::Mul (estimate, hn::NegMulAdd (x, estimate, two));
#endif
    return estimate;
}
} // namespace quick_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
