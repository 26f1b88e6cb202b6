// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** A one-channel delay line that many readers share, laid out for third-order Lagrange
    interpolation: the voices read it at their own delays (VoiceKernels.cpp), then the
    sample is written once.

    It keeps juce::dsp::DelayLine<float, Lagrange3rd>'s layout (a circular buffer of
    maximum + 2 slots, the write position stepping backwards) and its way of splitting a
    delay, so a voice's read gives what JUCE's line gives at that delay. The buffer
    repeats its first three slots after its end, so the four taps of any read lie side by
    side in memory: vector code loads them without a wrap test per tap.
*/
class LagrangeDelayLine
{
public:
    explicit LagrangeDelayLine (double longestDelayMs) : maximumDelayMs (longestDelayMs) {}

    /** Sizes the line for the longest delay at the rate, in whole samples, and clears it.
        Allocates: never call from the audio thread. The block size changes nothing. */
    void prepare (double sampleRate, int /*maximumBlockSize*/)
    {
        totalSize = std::max (4, (int) (maximumDelayMs * sampleRate / 1000.0) + 2);
        maximumDelay = (float) getMaximumDelayInSamples();
        buffer.assign ((size_t) (totalSize + mirroredSlots), 0.0f);
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 2; }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }

    /** Where a read at some delay lands: whole samples back, and the fraction over them. */
    struct TapPosition
    {
        int whole = 0;
        float fraction = 0.0f;
    };

    /** Clamps a delay to the line and splits it as a read needs it. A delay given in
        double precision keeps its fraction exact however long the delay. */
    template <typename Number>
    TapPosition positionFor (Number delayInSamples) const noexcept
    {
        const auto clamped = std::clamp (delayInSamples, (Number) 0, (Number) maximumDelay);
        TapPosition position;
        position.whole = (int) clamped; // the same as floor, for a delay that is never negative
        position.fraction = (float) (clamped - (Number) position.whole);

        // Keep the fraction in [1, 2) where possible so the four taps straddle the delay.
        if (position.fraction < 2.0f && position.whole >= 1)
        {
            position.fraction++;
            position.whole--;
        }
        return position;
    }

    void pushSample (float sample) noexcept
    {
        buffer[(size_t) writePos] = sample;
        if (writePos < mirroredSlots)
            buffer[(size_t) (writePos + totalSize)] = sample;
        writePos = stepBack (writePos);
    }

    /** The slots, with the first three repeated after the last: a read's four taps start
        at the write position plus the read's whole samples back, wrapped to the line's
        size, and follow one another. */
    const float* data() const noexcept { return buffer.data(); }
    int getWritePosition() const noexcept { return writePos; }
    int getSize() const noexcept { return totalSize; }

private:
    static constexpr int mirroredSlots = 3;

    int stepBack (int position) const noexcept { return position == 0 ? totalSize - 1 : position - 1; }

    double maximumDelayMs;
    std::vector<float> buffer;
    int totalSize = 4;
    float maximumDelay = 2.0f;
    int writePos = 0;
};
