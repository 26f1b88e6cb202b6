// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceBank.h"

#include <cmath>

namespace
{
// Slightly different sweep depths keep the voices from moving in lockstep.
constexpr std::array<float, VoiceBank::maxVoices> voiceDepthScales {
    0.85112876f, 0.85115564f, 0.8511825f, 0.85120934f, 0.8512362f, 0.8512631f, 0.85129f, 0.85131687f
};

constexpr double maxDelayMs = 50.0;
constexpr double baseDelayMs = 10.0;
constexpr double sweepMs = 5.0;
constexpr double fullSpreadMs = 15.0;
constexpr double voiceFadeMs = 50.0;

// The longest delay a voice can ask for lies well inside the line, so only the low end
// of a delay ever needs the rule for negative values.
static_assert (baseDelayMs + fullSpreadMs + sweepMs < maxDelayMs);

constexpr double twoPi = 6.283185307179586476925286766559;

float inverseSqrt (int count) { return 1.0f / std::sqrt ((float) count); }

} // namespace

void VoiceLayout::arrange (int voiceCount) noexcept
{
    count = std::clamp (voiceCount, 1, maxVoices);

    for (size_t i = 0; i < (size_t) maxVoices; ++i)
    {
        const auto active = (int) i < count;
        const auto offset = active ? twoPi * (double) i / count : 0.0;
        offsetCos[i] = (float) std::cos (offset);
        offsetSin[i] = (float) std::sin (offset);
        panPosition[i] = ! active ? 0.0f : count >= 2 ? (float) i / (float) (count - 1) : 0.5f;
        spreadMs[i] = active && count >= 2 ? fullSpreadMs * (2.0 * (double) i / (count - 1) - 1.0) : 0.0;
    }
}

VoiceBank::VoiceBank() : line (maxDelayMs)
{
    for (auto& layout : layouts)
        layout.arrange (targetVoiceCount);
}

void VoiceBank::prepare (double sampleRate, int maximumBlockSize)
{
    line.prepare (sampleRate, maximumBlockSize);
    shaper.prepare (sampleRate, maximumBlockSize);

    delayShape.samplesPerMs = sampleRate / 1000.0;
    delayShape.baseMs = baseDelayMs;
    for (size_t i = 0; i < (size_t) maxVoices; ++i)
        delayShape.sweepSamples[i] = (float) ((double) voiceDepthScales[i] * sweepMs * delayShape.samplesPerMs);

    // A voice may read at its last delay for a while: it must lie within the line at the
    // new rate too.
    for (auto& voiceTaps : taps)
        for (int i = 0; i < maxVoices; ++i)
        {
            const auto tap = line.positionFor (voiceTaps.delay (i));
            voiceTaps.whole[(size_t) i] = tap.whole;
            voiceTaps.fraction[(size_t) i] = tap.fraction;
        }

    // A fade under way goes on at the new rate.
    voiceFadeIncrement = 1.0f / (float) (voiceFadeMs * sampleRate / 1000.0);
}

void VoiceBank::reset() noexcept
{
    line.reset();
}

void VoiceBank::useKernels (const voice_kernels::Kernels& kernelsToUse) noexcept
{
    kernels = &kernelsToUse;
    shaper.useKernels (kernelsToUse);
}

void VoiceBank::fadeToVoiceCount (int count) noexcept
{
    // The new layout fades in from the settled one (a request mid-fade starts again from
    // there). Its voices start from the settled layout's read positions, which matters
    // only to a voice whose first delay comes out negative.
    auto& target = layouts[(size_t) (1 - currentLayout)];
    target.arrange (count);
    taps[(size_t) (1 - currentLayout)] = taps[(size_t) currentLayout];
    targetVoiceCount = target.count;
    voiceFade = 0.0f;
}

void VoiceBank::process (const voice_kernels::SweepInputs& in, const float* width, const float* drive,
                         float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto fading = voiceFade < 1.0f;
        const auto length = fading ? planFade (numSamples - done) : numSamples - done;
        if (! fading)
            planSettled (length);

        const voice_kernels::SweepInputs stretch { in.mono + done, in.lfoCos + done, in.lfoSin + done,
                                                   in.depth + done, in.spread + done };
        const auto first = (size_t) currentLayout, second = (size_t) (1 - currentLayout);
        const VoiceLayout* const playing[2] { &layouts[first], &layouts[second] };
        VoiceTaps* const playingTaps[2] { &taps[first], &taps[second] };
        float* const voiceFrames[2] { frames[0].data(), frames[1].data() };
        const float* const weights[2] { gains[0].data(), gains[1].data() };
        const auto layoutCount = fading ? 2 : 1;

        kernels->render (stretch, delayShape, line, playing, playingTaps, voiceFrames, layoutCount, length);
        for (int l = 0; l < layoutCount; ++l)
            shaper.process (voiceFrames[l], drive + done, length, playing[l]->count);
        kernels->pan (voiceFrames, playing, weights, layoutCount, width + done, left + done, right + done, length);

        if (fading && voiceFade >= 1.0f)
            currentLayout = 1 - currentLayout;

        done += length;
    }
}

int VoiceBank::planFade (int numSamples) noexcept
{
    // Each sample weighs the old layout by 1 - fade and the new by fade, both scaled by a
    // level that moves from the old count's 1 / sqrt (n) to the new one's. The stretch
    // ends with the sample that completes the fade.
    const auto from = inverseSqrt (getCurrentVoiceCount());
    const auto to = inverseSqrt (targetVoiceCount);
    int i = 0;
    while (i < numSamples)
    {
        const auto fade = voiceFade;
        voiceFade += voiceFadeIncrement;
        const auto completes = voiceFade >= 1.0f;
        const auto level = completes ? to : from + (to - from) * voiceFade;
        gains[0][(size_t) i] = (1.0f - fade) * level;
        gains[1][(size_t) i] = fade * level;
        ++i;

        if (completes)
        {
            voiceFade = 1.0f;
            break;
        }
    }
    return i;
}

void VoiceBank::planSettled (int numSamples) noexcept
{
    std::fill_n (gains[0].begin(), numSamples, inverseSqrt (getCurrentVoiceCount()));
}
