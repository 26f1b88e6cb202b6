// SPDX-License-Identifier: AGPL-3.0-or-later
// The voice kernels' own arithmetic on every compiled path this processor can run,
// against the same function in double precision: a path whose shortcut is coarser on
// one processor family than another shows here before it shows in the output.

#include "dsp/VoiceKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
class VoiceKernelPath : public ::testing::TestWithParam<size_t> // the path's place in available()
{
protected:
    const voice_kernels::Kernels& path() const { return voice_kernels::available()[GetParam()]; }
};

std::string pathName (const ::testing::TestParamInfo<size_t>& info)
{
    return voice_kernels::available()[info.param].name;
}
} // namespace

// The shaper is tanh (k x) / tanh (k), with one k for each sign. Every lane of every
// frame is shaped; inputs sweep well past the clipping knee and through zero.
TEST_P (VoiceKernelPath, ShaperIsTanhWithinTwoPartsInAMillion)
{
    struct Drive
    {
        double positiveK, negativeK;
    };
    for (const auto drive : { Drive { 1.005, 1.0045 }, Drive { 1.25, 1.225 }, Drive { 1.5, 1.45 } })
    {
        const voice_kernels::ShapeConstants constants { { (float) drive.positiveK, (float) drive.negativeK },
                                                        { (float) (1.0 / std::tanh (drive.positiveK)),
                                                          (float) (1.0 / std::tanh (drive.negativeK)) } };
        constexpr int frames = 1001;
        std::vector<float> samples (frames * voice_kernels::lanes);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = -6.0f + 12.0f * (float) i / (float) (samples.size() - 1);
        const auto input = samples;

        path().shape (samples.data(), frames, voice_kernels::lanes, constants);

        double worst = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto k = input[i] < 0.0f ? drive.negativeK : drive.positiveK;
            const auto expected = std::tanh (k * input[i]) / std::tanh (k);
            worst = std::max (worst, std::abs (samples[i] - expected));
        }
        EXPECT_LE (worst, 2.0e-6) << "k " << drive.positiveK << " / " << drive.negativeK;
        std::cout << path().name << ", k " << drive.positiveK << ": largest difference from tanh " << worst << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, VoiceKernelPath, ::testing::Range ((size_t) 0, voice_kernels::available().size()), pathName);
