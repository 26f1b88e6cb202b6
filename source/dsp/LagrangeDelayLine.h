// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** A one-channel delay line that many readers share, laid out for third-order Lagrange
    interpolation: a stretch of input goes in at once (write), then the voices read it
    at their own delays, each sample as it stood before its input went in
    (VoiceKernels.cpp).

    It keeps juce::dsp::DelayLine<float, Lagrange3rd>'s way of stepping the write position
    backwards and of splitting a delay, so a voice's read gives what JUCE's line gives at
    that delay, and its longest delay (its length less two slots). It holds one stretch
    more than that, so a stretch written ahead overwrites nothing a read of that stretch
    still needs. The buffer repeats its first three slots after its end, so the four taps
    of any read lie side by side in memory: vector code loads them without a wrap test
    per tap.
*/
class LagrangeDelayLine
{
public:
    LagrangeDelayLine (double longestDelayMs, int longestStretch)
        : maximumDelayMs (longestDelayMs), writeAhead (longestStretch)
    {
    }

    /** Sizes the line for the longest delay at the rate, in whole samples, and clears it.
        Allocates: never call from the audio thread. The block size changes nothing. */
    void prepare (double sampleRate, int /*maximumBlockSize*/)
    {
        length = std::max (4, (int) (maximumDelayMs * sampleRate / 1000.0) + 2);
        totalSize = length + writeAhead;
        maximumDelay = (float) getMaximumDelayInSamples();
        buffer.assign ((size_t) (totalSize + mirroredSlots), 0.0f);
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return length - 2; }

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

    /** Writes up to a stretch of samples, one slot back each. */
    void write (const float* samples, int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            // Down to slot 0 at most, then on from the end.
            const auto run = std::min (numSamples - done, writePos + 1);
            std::reverse_copy (samples + done, samples + done + run, buffer.begin() + (writePos - run + 1));
            done += run;
            writePos -= run;
            if (writePos < 0)
                writePos = totalSize - 1;
        }
        std::copy_n (buffer.begin(), mirroredSlots, buffer.begin() + totalSize);
    }

    /** The slots, with the first three repeated after the last: a read's four taps start
        at its sample's write position plus the read's whole samples back, wrapped to the
        line's size, and follow one another. */
    const float* data() const noexcept { return buffer.data(); }
    int getWritePosition() const noexcept { return writePos; }
    int getSize() const noexcept { return totalSize; }

    /** How far back from a sample's slot the input that slot held lies: what JUCE's line
        reads at a whole part of zero, the slot about to be overwritten. */
    int getOldestBack() const noexcept { return length; }

    static constexpr int mirroredSlots = 3;

private:
    double maximumDelayMs;
    int writeAhead;
    std::vector<float> buffer;
    int length = 4, totalSize = 4;
    float maximumDelay = 2.0f;
    int writePos = 0;
};
