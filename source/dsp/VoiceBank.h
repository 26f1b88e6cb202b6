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

    /** What process() reads past a stretch's samples: the vector code works in whole
        vectors. */
    static constexpr int padding = voice_kernels::maxVectorLanes;
    using Stretch = std::array<float, maxBlockSize + padding>;

    /** Which of the parameters hold one value for all the samples at hand: most of the
        time all of them, and the voices then take a shorter way. */
    struct Held
    {
        bool depth, spread, width, drive;
    };

    /** Everything the voices read for a stretch of samples; one value per sample. */
    struct Inputs
    {
        const float* mono;
        const float* lfoCos;
        const float* lfoSin;
        const float* depth;
        const float* spread;
        const float* width;
        const float* drive;
        Held held;

        Inputs from (int sample) const noexcept
        {
            return { mono + sample, lfoCos + sample, lfoSin + sample, depth + sample, spread + sample, width + sample, drive + sample, held };
        }
    };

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
        that keeps the sum steady whatever the voice count. Every input and left and
        right must hold `padding` more floats than numSamples. */
    void process (const Inputs& in, float* left, float* right, int numSamples) noexcept;

    int getCurrentVoiceCount() const noexcept { return layouts[(size_t) currentLayout].count; }
    int getTargetVoiceCount() const noexcept { return targetVoiceCount; }

private:
    friend struct ChorusEngineProbe;

    /** The constants of each voice's delay at one sample rate: a voice's centre is
        (spread x its spreadMs + baseMs) milliseconds, and its sweep reaches depth x
        sweepSamples samples each side. */
    struct DelayShape
    {
        double samplesPerMs = 48.0;
        double baseMs = 10.0;
        VoiceLayout::Lanes sweepSamples {};
    };

    /** Each voice's equal-power gains at one width, kept until the width or the layout
        changes. */
    struct PanGains
    {
        float width = -1.0f; // no real width: not worked out yet
        int count = 0;
        VoiceLayout::Lanes left {}, right {};
    };

    /** Each voice's centre delay, in whole samples and the rest, at one spread, kept
        until the spread or the layout changes. */
    struct SteadyCentres
    {
        float spread = -1.0f; // no real spread: not worked out yet
        int count = 0;
        std::array<int32_t, maxVoices> whole {};
        VoiceLayout::Lanes rest {};
    };

    int planFade (int numSamples) noexcept;
    const PanGains& panGainsFor (int layoutIndex, float width) noexcept;
    const SteadyCentres& steadyCentresFor (int layoutIndex, float spread) noexcept;
    void planSettled (int numSamples) noexcept;
    void renderLayout (int layoutIndex, const Inputs& in, const voice_kernels::LineView& view, float* left, float* right, int numSamples) noexcept;

    LagrangeDelayLine line;
    std::array<VoiceLayout, 2> layouts;
    std::array<VoiceTaps, 2> taps; // each layout's read positions
    int currentLayout = 0; // the other one is the layout being faded in
    int targetVoiceCount = 4;
    float voiceFade = 1.0f;
    float voiceFadeIncrement = 0.0f;
    DelayShape delayShape;
    DriveShaper shaper;
    const voice_kernels::Kernels* kernels = &voice_kernels::best();

    std::array<PanGains, 2> panGains;
    std::array<SteadyCentres, 2> steadyCentres;

    // Per stretch of samples: each layout's weight, and one voice at a time.
    std::array<Stretch, 2> gains {};
    alignas (32) Stretch voice {}, sumLeft {}, sumRight {};
    alignas (32) std::array<int32_t, maxBlockSize + padding> centreWhole {};
    alignas (32) Stretch centreRest {};
};
