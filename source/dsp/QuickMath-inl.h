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
/** tanh x for any finite x, within 5e-7 absolute: a rational function of degree 13 over
    6 (Eigen's fast float tanh) on x clamped to +-7.9988, where tanh is 1 within 2e-7.
    Its coefficients are divided through by the denominator's constant term, so that the
    denominator is at least 1, where reciprocal() below holds. Far cheaper than e^-2x and
    a quotient, and it was a good part of the voices' cost. */
template <class D, class V>
HWY_INLINE V tanh (D d, V x)
{
    constexpr float norm = 4.89352518554385e-03f;
    const auto limit = hn::Set (d, 7.99881172180175781f);
    const auto clamped = hn::Clamp (x, hn::Neg (limit), limit);
    const auto x2 = hn::Mul (clamped, clamped);

    // Both polynomials in x^2 by Estrin's scheme, not Horner's: pairs of terms side by
    // side and then together, a chain half as long for the processor to wait on.
    const auto x4 = hn::Mul (x2, x2), x8 = hn::Mul (x4, x4);
    const auto p01 = hn::MulAdd (x2, hn::Set (d, 6.37261928875436e-04f / norm), hn::Set (d, 4.89352455891786e-03f / norm));
    const auto p23 = hn::MulAdd (x2, hn::Set (d, 5.12229709037114e-08f / norm), hn::Set (d, 1.48572235717979e-05f / norm));
    const auto p45 = hn::MulAdd (x2, hn::Set (d, 2.00018790482477e-13f / norm), hn::Set (d, -8.60467152213735e-11f / norm));
    const auto p6 = hn::Set (d, -2.76076847742355e-16f / norm);
    const auto p = hn::MulAdd (hn::MulAdd (x4, p6, p45), x8, hn::MulAdd (x4, p23, p01));

    const auto q01 = hn::MulAdd (x2, hn::Set (d, 2.26843463243900e-03f / norm), hn::Set (d, 1.0f));
    const auto q23 = hn::MulAdd (x2, hn::Set (d, 1.19825839466702e-06f / norm), hn::Set (d, 1.18534705686654e-04f / norm));
    const auto q = hn::MulAdd (x4, q23, q01);

    return hn::Mul (hn::Mul (p, clamped), reciprocal (d, q));
}

} // namespace quick_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
