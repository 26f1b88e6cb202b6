// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** A one-channel fractional delay line with third-order Lagrange interpolation.

    It reproduces juce::dsp::DelayLine<float, Lagrange3rd> sample for sample (same
    circular buffer of maximum + 2 slots, read and write positions stepping backwards,
    same interpolation arithmetic), but inline and without integer division, because
    JUCE's out-of-line version cost more than a whole peer chorus. Besides JUCE's one
    reader, it serves many: the chorus reads one line at every voice's delay, then
    writes the sample once.

    The buffer repeats its first three slots after its end, so the four taps of any read
    lie side by side in memory: vector code loads them without a wrap test per tap.
*/
class LagrangeDelayLine
{
public:
    explicit LagrangeDelayLine (int maximumDelayInSamples = 0) { setMaximumDelayInSamples (maximumDelayInSamples); }

    /** Allocates; never call from the audio thread. Clears the line. */
    void setMaximumDelayInSamples (int maximumDelayInSamples)
    {
        totalSize = std::max (4, maximumDelayInSamples + 2);
        maximumDelay = (float) getMaximumDelayInSamples();
        buffer.assign ((size_t) (totalSize + mirroredSlots), 0.0f);
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 2; }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        readPos = 0;
        writePos = 0;
    }

    /** Where a read at some delay lands: whole samples back, and the fraction over them. */
    struct TapPosition
    {
        float delay = 0.0f;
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
        position.delay = (float) clamped;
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

    void setDelay (float newDelayInSamples) noexcept { current = positionFor (newDelayInSamples); }

    float getDelay() const noexcept { return current.delay; }

    /** The four neighbouring samples and the fraction that one read interpolates. */
    struct Taps
    {
        float value1, value2, value3, value4, fraction;
    };

    /** Gathers the taps for the current delay and advances the read position, as a read does. */
    Taps readTaps() noexcept
    {
        const auto taps = tapsFrom (readPos, current);
        readPos = stepBack (readPos);
        return taps;
    }

    /** Third-order Lagrange interpolation over the taps; the voices' vector code
        (VoiceKernels.cpp) does the same arithmetic eight lanes at a time. */
    static float interpolate (float value1, float value2, float value3, float value4, float fraction) noexcept
    {
        const auto d1 = fraction - 1.f;
        const auto d2 = fraction - 2.f;
        const auto d3 = fraction - 3.f;

        const auto c1 = -d1 * d2 * d3 / 6.f;
        const auto c2 = d2 * d3 * 0.5f;
        const auto c3 = -d1 * d3 * 0.5f;
        const auto c4 = d1 * d2 / 6.f;

        return value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4);
    }

    float popSample() noexcept
    {
        const auto taps = readTaps();
        return interpolate (taps.value1, taps.value2, taps.value3, taps.value4, taps.fraction);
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

    Taps tapsFrom (int start, const TapPosition& position) const noexcept
    {
        // start < totalSize and whole <= totalSize - 2, so one wrap is enough; the taps
        // after the first run on into the mirrored slots.
        const auto* first = buffer.data() + wrap (start + position.whole);
        return { first[0], first[1], first[2], first[3], position.fraction };
    }

    int wrap (int index) const noexcept { return index >= totalSize ? index - totalSize : index; }
    int stepBack (int position) const noexcept { return position == 0 ? totalSize - 1 : position - 1; }

    std::vector<float> buffer;
    int totalSize = 4;
    float maximumDelay = 2.0f;
    int readPos = 0;
    int writePos = 0;
    TapPosition current;
};
