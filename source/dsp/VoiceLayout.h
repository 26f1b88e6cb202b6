// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** Where each voice of one voice count sits: its phase on the shared LFO, its place in
    the stereo field and its shift at full spread, one entry per voice; entries beyond
    the count are left at zero. Only the voice bank writes a layout (arrange), and works
    out each voice's centre delay and pan gains from it. */
struct alignas (64) VoiceLayout
{
    static constexpr int maxVoices = 8;
    using Lanes = std::array<float, maxVoices>;
    using WholeLanes = std::array<int32_t, maxVoices>;

    int count = 0;
    Lanes panPosition {};

    // Each voice's shift at full spread, from -15 ms (voice 0) to +15 ms (the last voice).
    std::array<double, maxVoices> spreadMs {};

    // cos and sin of each offset: a voice's sine is then the LFO's phasor turned by it.
    Lanes offsetCos {}, offsetSin {};

    /** Spreads count voices evenly over the LFO's circle and from left to right. */
    void arrange (int voiceCount) noexcept;
};

/** Each voice's read position, whole samples back and the fraction over them: the state
    a voice carries from one sample to the next. A delay that comes out negative (full
    spread pulls voice 0 below zero) is not taken: the voice keeps reading where it last
    could. During a change of the voice count the old and the new layout read side by
    side, each with its own taps. */
struct alignas (64) VoiceTaps
{
    VoiceLayout::WholeLanes whole {};
    VoiceLayout::Lanes fraction {};

    float delay (int voice) const noexcept { return (float) whole[(size_t) voice] + fraction[(size_t) voice]; }
};
