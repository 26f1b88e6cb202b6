// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DriveShaper.h"
#include "LagrangeDelayLine.h"
#include "VoiceKernels.h"
#include "VoiceLayout.h"

#include <array>

/** Up to eight delay voices on one shared line: each sweeps around its centre delay,
    saturates and takes its place in the stereo field. A change of the voice count fades
    the new layout in over 50 ms while the old one fades out. */
class VoiceBank
{
public:
    static constexpr int maxVoices = VoiceLayout::maxVoices;
    static constexpr int maxBlockSize = 128;

    VoiceBank();

    /** Allocates the line for the rate; never call from the audio thread. Layouts, voice
        count and a fade under way stay. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the line; layouts, voice count and read positions stay. */
    void reset() noexcept;

    /** The vector path to run; tests force each compiled one in turn. */
    void useKernels (const voice_kernels::Kernels& kernelsToUse) noexcept;

    /** Starts a fade to a new voice count (from the settled layout, if one is running). */
    void fadeToVoiceCount (int count) noexcept;

    /** Renders up to maxBlockSize samples of the voices' wet sum into left and right:
        the voices read, the mono input goes into the line, then drive, pan and the level
        that keeps the sum steady whatever the voice count. */
    void process (const voice_kernels::SweepInputs& in, const float* width, const float* drive,
                  float* left, float* right, int numSamples) noexcept;

    int getCurrentVoiceCount() const noexcept { return layouts[(size_t) currentLayout].count; }
    int getTargetVoiceCount() const noexcept { return targetVoiceCount; }

private:
    friend struct ChorusEngineProbe;

    int planFade (int numSamples) noexcept;
    void planSettled (int numSamples) noexcept;

    LagrangeDelayLine line;
    std::array<VoiceLayout, 2> layouts;
    std::array<VoiceTaps, 2> taps; // each layout's read positions
    int currentLayout = 0; // the other one is the layout being faded in
    int targetVoiceCount = 4;
    float voiceFade = 1.0f;
    float voiceFadeIncrement = 0.0f;
    voice_kernels::DelayShape delayShape;
    DriveShaper shaper;
    const voice_kernels::Kernels* kernels = &voice_kernels::best();

    // Per stretch of samples: each layout's voices, a frame per sample, and its weight.
    alignas (64) std::array<std::array<float, maxBlockSize * maxVoices>, 2> frames {};
    std::array<std::array<float, maxBlockSize>, 2> gains {};
};
