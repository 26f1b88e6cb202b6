// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "VoiceKernels.h"

#include <cmath>
#include <functional>

/** The voices' saturation, tanh (k y) / tanh (k): +1 and -1 stay where they are and small
    signals rise by k / tanh (k). k = 1 + drive / 2 on the positive half and a little less
    on the negative one, for a touch of even harmonics. Below drive 0.01 it is off. */
class DriveShaper
{
public:
    static constexpr float minimumDrive = 0.01f;

    /** Nothing here depends on the rate or the block size. */
    void prepare (double /*sampleRate*/, int /*maximumBlockSize*/) noexcept { reset(); }

    void reset() noexcept { constantsDrive = -1.0f; }

    /** The compiled path the shaping runs on. */
    void useKernels (const voice_kernels::Kernels& kernelsToUse) noexcept
    {
        kernels = &kernelsToUse;
        reset();
    }

    /** Shapes one voice's samples in place, each at its own sample's drive. */
    void process (float* samples, const float* drive, int numSamples) noexcept
    {
        // Drive holds still but for its short ramps, so the samples go in runs of one value.
        for (int start = 0, end; start < numSamples; start = end)
        {
            end = start + 1;
            while (end < numSamples && std::equal_to<float>() (drive[end], drive[start]))
                ++end;

            if (drive[start] >= minimumDrive)
                kernels->shape (samples + start, end - start, constantsFor (drive[start]));
        }
    }

    /** The shaping at one drive, or nullptr where the drive is too low to shape. */
    const voice_kernels::ShapeConstants* constantsAt (float drive) noexcept
    {
        return drive >= minimumDrive ? &constantsFor (drive) : nullptr;
    }

private:
    static voice_kernels::ShapeConstants computeConstants (float drive) noexcept
    {
        const float k[2] = { 1.0f + drive * 0.5f * 1.0f, 1.0f + drive * 0.5f * 0.9f };
        return { { k[0], k[1] }, { 1.0f / std::tanh (k[0]), 1.0f / std::tanh (k[1]) } };
    }

    const voice_kernels::ShapeConstants& constantsFor (float drive) noexcept
    {
        if (! std::equal_to<float>() (drive, constantsDrive))
        {
            constants = computeConstants (drive);
            constantsDrive = drive;
        }
        return constants;
    }

    const voice_kernels::Kernels* kernels = &voice_kernels::best();
    voice_kernels::ShapeConstants constants {};
    float constantsDrive = -1.0f;
};
