// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceBank.h"

#include <cmath>
#include <functional>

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

// Exact comparison: a smoothed value that holds still repeats the very same float.
bool same (float a, float b) noexcept { return std::equal_to<float>() (a, b); }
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

    // New places: centres and gains are due again.
    centreSpread = -1.0f;
    panWidth = -1.0f;
}

void VoiceLayout::placeCentres (float spread, double baseMs, double samplesPerMs) noexcept
{
    for (size_t v = 0; v < (size_t) maxVoices; ++v)
    {
        const auto centre = ((double) spread * spreadMs[v] + baseMs) * samplesPerMs;
        const auto whole = std::floor (centre);
        centreWhole[v] = (int32_t) whole;
        centreWholeAsFloat[v] = (float) whole;
        centreRest[v] = (float) (centre - whole);
    }
    centreSpread = spread;
}

void VoiceLayout::setPanWidth (float width) noexcept
{
    for (size_t v = 0; v < (size_t) maxVoices; ++v)
    {
        const auto active = (int) v < count;
        const auto theta = (((double) panPosition[v] - 0.5) * width + 0.5) * twoPi / 4.0;
        panLeft[v] = active ? (float) std::cos (theta) : 0.0f;
        panRight[v] = active ? (float) std::sin (theta) : 0.0f;
    }
    panWidth = width;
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
    // new rate too, and the centres in samples change with the rate.
    for (auto& voiceTaps : taps)
        for (int i = 0; i < maxVoices; ++i)
        {
            const auto tap = line.positionFor (voiceTaps.delay (i));
            voiceTaps.whole[(size_t) i] = tap.whole;
            voiceTaps.fraction[(size_t) i] = tap.fraction;
        }
    for (auto& layout : layouts)
        layout.centreSpread = -1.0f;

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

void VoiceBank::process (const voice_kernels::SweepInputs& in, const float* spread, const float* width, const float* drive,
                         float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto fading = voiceFade < 1.0f;
        const auto length = fading ? planFade (numSamples - done) : numSamples - done;
        if (! fading)
            planSettled (length);

        const Playing playing { fading ? 2 : 1, { (size_t) currentLayout, (size_t) (1 - currentLayout) } };

        // The layouts' centres and gains hold over a run of samples where spread and
        // width hold still: all of it but for their short ramps.
        for (int start = 0, end; start < length; start = end)
        {
            const auto at = done + start;
            end = start + 1;
            while (end < length && same (spread[done + end], spread[at]) && same (width[done + end], width[at]))
                ++end;

            for (int l = 0; l < playing.count; ++l)
                refresh (layouts[playing.slots[(size_t) l]], spread[at], width[at]);
            renderRun (in, drive, left, right, at, start, end - start, playing);
        }

        if (fading && voiceFade >= 1.0f)
            currentLayout = 1 - currentLayout;

        done += length;
    }
}

void VoiceBank::refresh (VoiceLayout& layout, float spread, float width) noexcept
{
    if (! same (spread, layout.centreSpread))
        layout.placeCentres (spread, delayShape.baseMs, delayShape.samplesPerMs);
    if (! same (width, layout.panWidth))
        layout.setPanWidth (width);
}

void VoiceBank::renderRun (const voice_kernels::SweepInputs& in, const float* drive, float* left, float* right,
                           int at, int stretchOffset, int count, const Playing& playing) noexcept
{
    const voice_kernels::SweepInputs run { in.mono + at, in.lfoCos + at, in.lfoSin + at, in.depth + at };
    const auto first = playing.slots[0], second = playing.slots[1];
    const VoiceLayout* const playingLayouts[2] { &layouts[first], &layouts[second] };
    VoiceTaps* const playingTaps[2] { &taps[first], &taps[second] };
    float* const voiceFrames[2] { frames[0].data() + stretchOffset * maxVoices, frames[1].data() + stretchOffset * maxVoices };
    const float* const weights[2] { gains[0].data() + stretchOffset, gains[1].data() + stretchOffset };

    kernels->render (run, delayShape, line, playingLayouts, playingTaps, voiceFrames, playing.count, count);
    for (int l = 0; l < playing.count; ++l)
        shaper.process (voiceFrames[l], drive + at, count, playingLayouts[l]->count);
    kernels->pan (voiceFrames, playingLayouts, weights, playing.count, left + at, right + at, count);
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
