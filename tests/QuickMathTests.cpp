// SPDX-License-Identifier: AGPL-3.0-or-later
// The shaper's two shortcuts on every compiled path this processor runs, against the
// functions they stand for in double precision: tanh x on and well past the range the
// shaper gives it (|x| <= 1.5 for a full-scale voice, more where voices pile up), and
// 1 / x for 1 <= x <= 1 + 2^26.
// Compiled once per instruction set, as the kernels are.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "QuickMathTests.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "dsp/QuickMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quick_math_tests::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using Tag = hn::CappedTag<float, 16>;

// Both take a count that is a whole number of vectors.
static void tanhOf (const float* in, float* out, size_t count)
{
    const Tag d;
    for (size_t i = 0; i < count; i += hn::Lanes (d))
        hn::StoreU (quick_math::HWY_NAMESPACE::tanh (d, hn::LoadU (d, in + i)), d, out + i);
}

static void reciprocalOf (const float* in, float* out, size_t count)
{
    const Tag d;
    for (size_t i = 0; i < count; i += hn::Lanes (d))
        hn::StoreU (quick_math::HWY_NAMESPACE::reciprocal (d, hn::LoadU (d, in + i)), d, out + i);
}
} // namespace quick_math_tests::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "dsp/VoiceKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using Function = void (*) (const float*, float*, size_t);

struct CompiledMath
{
    int64_t target;
    Function tanh, reciprocal;
};

// Every set this file was compiled for, whether or not the processor runs it.
std::vector<CompiledMath> compiledMath()
{
    namespace t = quick_math_tests;
    std::vector<CompiledMath> compiled;
#if HWY_TARGETS & HWY_AVX3
    compiled.push_back ({ HWY_AVX3, &t::N_AVX3::tanhOf, &t::N_AVX3::reciprocalOf });
#endif
#if HWY_TARGETS & HWY_AVX2
    compiled.push_back ({ HWY_AVX2, &t::N_AVX2::tanhOf, &t::N_AVX2::reciprocalOf });
#endif
#if HWY_TARGETS & HWY_SSE4
    compiled.push_back ({ HWY_SSE4, &t::N_SSE4::tanhOf, &t::N_SSE4::reciprocalOf });
#endif
#if HWY_TARGETS & HWY_NEON
    compiled.push_back ({ HWY_NEON, &t::N_NEON::tanhOf, &t::N_NEON::reciprocalOf });
#endif
#if HWY_TARGETS & HWY_EMU128
    compiled.push_back ({ HWY_EMU128, &t::N_EMU128::tanhOf, &t::N_EMU128::reciprocalOf });
#endif
#if HWY_TARGETS & HWY_SCALAR
    compiled.push_back ({ HWY_SCALAR, &t::N_SCALAR::tanhOf, &t::N_SCALAR::reciprocalOf });
#endif
    return compiled;
}

class QuickMath : public ::testing::TestWithParam<size_t> // the path's place in voice_kernels::available()
{
protected:
    const voice_kernels::Kernels& path() const { return voice_kernels::available()[GetParam()]; }

    const CompiledMath& math() const
    {
        static const auto compiled = compiledMath();
        for (const auto& m : compiled)
            if (m.target == path().target)
                return m;
        throw std::runtime_error ("no quick math compiled for the path");
    }

    /** The largest error over the inputs, relative to the exact value or absolute. */
    static double worstError (Function function, const std::vector<float>& inputs, double (*exact) (double), bool relative)
    {
        std::vector<float> outputs (inputs.size());
        function (inputs.data(), outputs.data(), inputs.size());
        double worst = 0.0;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto expected = exact (inputs[i]);
            worst = std::max (worst, std::abs (outputs[i] - expected) / (relative ? expected : 1.0));
        }
        return worst;
    }

    /** count inputs from first to last, each step multiplied by the same ratio when
        geometric, else added; a multiple of any vector's lanes. */
    static std::vector<float> sweep (double first, double last, bool geometric)
    {
        constexpr size_t count = 200'000;
        std::vector<float> values (count);
        for (size_t i = 0; i < count; ++i)
        {
            const auto t = (double) i / (double) (count - 1);
            values[i] = (float) (geometric ? first * std::pow (last / first, t) : first + (last - first) * t);
        }
        return values;
    }
};

std::string pathName (const ::testing::TestParamInfo<size_t>& info) { return voice_kernels::available()[info.param].name; }
} // namespace

// The bars are the errors the header states. Measured: tanh within 3.2e-7 (portable) to
// 4.1e-7 (SSE4, which has no fused multiply-add) absolute; 1 / x within 1.7e-7 (AVX2) and 2.0e-7 (SSE4) after one
// Newton step from a 12-bit estimate, 6e-8 on the portable path, whose estimate is a
// divide. An 8-bit estimate with one step, as NEON's would be, is off by about 1.5e-5.
TEST_P (QuickMath, TanhIsWithinItsStatedError)
{
    const auto worst = worstError (math().tanh, sweep (-20.0, 20.0, false), [] (double x) { return std::tanh (x); }, false);
    EXPECT_LE (worst, 5.0e-7);
    std::cout << path().name << ": tanh, largest absolute error " << worst << "\n";
}

TEST_P (QuickMath, ReciprocalIsWithinItsStatedError)
{
    const auto worst = worstError (math().reciprocal, sweep (1.0, 1.0 + 67108864.0, true), [] (double x) { return 1.0 / x; }, true);
    EXPECT_LE (worst, 2.5e-7);
    std::cout << path().name << ": 1 / x, largest relative error " << worst << "\n";
}

INSTANTIATE_TEST_SUITE_P (Paths, QuickMath, ::testing::Range ((size_t) 0, voice_kernels::available().size()), pathName);
#endif
