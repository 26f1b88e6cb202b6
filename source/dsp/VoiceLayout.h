// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

/** Where each voice of one voice count sits: its phase on the shared LFO, its place in
    the stereo field, and the last position it could read at. One lane per voice, as the
    vector code reads them; lanes beyond the count stay silent. During a change of the
    voice count the old and the new layout play side by side, each with its own taps. */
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

    // Each voice's centre delay at centreSpread, in samples, split into a whole part and
    // the rest, so that the sweep added to the rest stays exact in single precision.
    float centreSpread = -1.0f; // no real spread: the first sample computes the centres
    WholeLanes centreWhole {};
    Lanes centreWholeAsFloat {}, centreRest {};

    /** Each voice's read position, whole samples back and the fraction over them. A delay
        that comes out negative (full spread pulls voice 0 below zero) is not taken: the
        voice keeps reading where it last could. */
    WholeLanes tapWhole {};
    Lanes tapFraction {};

    // Equal-power gains at panWidth; recomputed only when the width moves.
    float panWidth = -1.0f; // no real width: the first sample computes the gains
    Lanes panLeft {}, panRight {};

    /** Spreads count voices evenly over the LFO's circle and from left to right. */
    void arrange (int voiceCount) noexcept;

    float tapDelay (int voice) const noexcept { return (float) tapWhole[(size_t) voice] + tapFraction[(size_t) voice]; }
};
