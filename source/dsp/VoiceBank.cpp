// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceBank.h"

#include <algorithm>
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
static_assert (LagrangeDelayLine::mirroredSlots == voice_kernels::LineView::mirroredSlots);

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

VoiceBank::VoiceBank() : line (maxDelayMs, maxBlockSize)
{
    for (auto& layout : layouts)
        layout.arrange (targetVoiceCount);
}

void VoiceBank::prepare (double sampleRate, int maximumBlockSize)
{
    line.prepare (sampleRate, maximumBlockSize);
    shaper.prepare (sampleRate, maximumBlockSize);
    steadyCentres.fill (SteadyCentres {}); // they are in samples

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
    // Worked out again by the new path's arithmetic.
    panGains.fill (PanGains {});
    steadyCentres.fill (SteadyCentres {});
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

void VoiceBank::process (const Inputs& in, float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto fading = voiceFade < 1.0f;
        const auto length = fading ? planFade (numSamples - done) : numSamples - done;
        if (! fading)
            planSettled (length);

        // The stretch's input goes in first; each voice then reads every sample of it as
        // the line stood before that sample went in.
        const voice_kernels::LineView view { line.data(), line.getSize(), line.getWritePosition(), line.getOldestBack() };
        line.write (in.mono + done, length);

        const auto stretch = in.from (done);
        std::fill_n (left + done, length, 0.0f);
        std::fill_n (right + done, length, 0.0f);
        renderLayout (currentLayout, stretch, view, left + done, right + done, length);
        if (fading)
            renderLayout (1 - currentLayout, stretch, view, left + done, right + done, length);

        if (fading && voiceFade >= 1.0f)
            currentLayout = 1 - currentLayout;

        done += length;
    }
}

void VoiceBank::renderLayout (int layoutIndex, const Inputs& in, const voice_kernels::LineView& view, float* left, float* right, int numSamples) noexcept
{
    const auto& layout = layouts[(size_t) layoutIndex];
    auto& layoutTaps = taps[(size_t) layoutIndex];
    // The current layout's weights are the first row, the incoming one's the second.
    const auto* weight = gains[layoutIndex == currentLayout ? 0 : 1].data();
    const auto baseSamples = delayShape.baseMs * delayShape.samplesPerMs;

    // One centre per voice while the spread holds.
    static const SteadyCentres unused {};
    const auto& centres = in.held.spread ? steadyCentresFor (layoutIndex, in.spread[0]) : unused;
    const auto& steadyWhole = centres.whole;
    const auto& steadyRest = centres.rest;

    // Most of the time nothing moves but the LFO and the depth: all voices go in one pass.
    if (in.held.spread && in.held.width && in.held.drive)
    {
        const auto deepest = in.held.depth ? in.depth[0] : *std::max_element (in.depth, in.depth + numSamples);
        std::array<bool, maxVoices> careful {};
        for (size_t v = 0; v < (size_t) layout.count; ++v)
        {
            // With a margin for the float arithmetic of the sweep.
            const auto shortest = (double) steadyWhole[v] + steadyRest[v] - std::abs (delayShape.sweepSamples[v] * deepest) * 1.001;
            careful[v] = shortest < 1.01;
        }

        const auto& pan = panGainsFor (layoutIndex, in.width[0]);
        const voice_kernels::LayoutStretch stretch { in.lfoCos, in.lfoSin, in.depth, weight, layout.count,
                                                     layout.offsetCos.data(), layout.offsetSin.data(), delayShape.sweepSamples.data(),
                                                     steadyWhole.data(), steadyRest.data(), pan.left.data(), pan.right.data(),
                                                     careful.data(), shaper.constantsAt (in.drive[0]) };
        kernels->layout (stretch, view, layoutTaps.whole.data(), layoutTaps.fraction.data(), left, right, numSamples);
        return;
    }

    // Else voice by voice, through the same arithmetic.
    const auto& pan = panGainsFor (layoutIndex, in.width[0]);
    std::fill_n (sumLeft.begin(), numSamples + padding, 0.0f);
    std::fill_n (sumRight.begin(), numSamples + padding, 0.0f);
    for (size_t v = 0; v < (size_t) layout.count; ++v)
    {
        voice_kernels::VoiceSweep sweep { in.lfoCos, in.lfoSin, in.depth, layout.offsetCos[v], layout.offsetSin[v],
                                          delayShape.sweepSamples[v], nullptr, nullptr, steadyWhole[v], steadyRest[v] };
        if (! in.held.spread)
        {
            kernels->centres (in.spread, layout.spreadMs[v] * delayShape.samplesPerMs, baseSamples, centreWhole.data(), centreRest.data(), numSamples);
            sweep.centreWhole = centreWhole.data();
            sweep.centreRest = centreRest.data();
        }

        kernels->read (sweep, view, layoutTaps.whole[v], layoutTaps.fraction[v], voice.data(), numSamples);
        shaper.process (voice.data(), in.drive, numSamples);
        kernels->pan (voice.data(), layout.panPosition[v], in.held.width ? nullptr : in.width, pan.left[v], pan.right[v],
                      sumLeft.data(), sumRight.data(), numSamples);
    }
    kernels->weigh (sumLeft.data(), sumRight.data(), weight, left, right, numSamples);
}

const VoiceBank::SteadyCentres& VoiceBank::steadyCentresFor (int layoutIndex, float spread) noexcept
{
    // Worked out by the same arithmetic as while the spread moves: the sound must not
    // depend on where a block happens to end.
    auto& cached = steadyCentres[(size_t) layoutIndex];
    const auto& layout = layouts[(size_t) layoutIndex];
    if (! std::equal_to<float>() (cached.spread, spread) || cached.count != layout.count)
    {
        std::array<float, padding> spreads;
        spreads.fill (spread);
        std::array<int32_t, padding> whole;
        std::array<float, padding> rest;
        for (size_t v = 0; v < (size_t) maxVoices; ++v)
        {
            kernels->centres (spreads.data(), layout.spreadMs[v] * delayShape.samplesPerMs, delayShape.baseMs * delayShape.samplesPerMs,
                              whole.data(), rest.data(), 1);
            cached.whole[v] = whole[0];
            cached.rest[v] = rest[0];
        }
        cached.spread = spread;
        cached.count = layout.count;
    }
    return cached;
}

const VoiceBank::PanGains& VoiceBank::panGainsFor (int layoutIndex, float width) noexcept
{
    auto& cached = panGains[(size_t) layoutIndex];
    if (! std::equal_to<float>() (cached.width, width) || cached.count != layouts[(size_t) layoutIndex].count)
    {
        const auto& layout = layouts[(size_t) layoutIndex];
        kernels->panGains (layout.panPosition.data(), width, cached.left.data(), cached.right.data());
        cached.width = width;
        cached.count = layout.count;
    }
    return cached;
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
