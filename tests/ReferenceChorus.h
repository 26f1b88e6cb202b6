// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "EngineTestHelpers.h"

#include <array>
#include <cmath>
#include <vector>

namespace testing_helpers
{
/** The chorus written as plainly as it can be, in double precision, one sample and one
    voice at a time: the oracle that the engine's faster arithmetic is measured against.
    Same parameters, ramps, voice layouts, crossfade, delay line, shaper, pan, tone
    filter and mix as the engine; none of its shortcuts. */
class ReferenceChorus
{
public:
    static constexpr int maxVoices = 8;

    // Must run before process. It sizes the line, snaps every ramp to its target and resets the
    // filter, layout and LFO; after a first prepare every ramp sits at 0, so the first process
    // call ramps each setting up from there.
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        // 50 ms of samples, 2205 at 44100 Hz, plus two spare slots and never fewer than 4;
        // maximumDelay stays two below the size.
        const auto maxDelay = (int) (50.0 * sampleRate / 1000.0);
        line.assign ((size_t) std::max (4, maxDelay + 2), 0.0);
        maximumDelay = (double) (line.size() - 2);
        writePos = 0;
        for (auto* ramp : { &rate, &depth, &spread, &width, &mix, &drive })
            ramp->reset (sampleRate, 0.05);
        tone.reset (sampleRate, 0.1);
        designToneFilter (8000.0);
        filterState = {};
        lastTone = 0.0;
        // 1 over 50 ms of samples, computed in float, so a voice-count crossfade takes about 2205
        // samples at 44100 Hz.
        fadeIncrement = (double) (float) (1.0f / (float) (50.0 * sampleRate / 1000.0));
        layouts[(size_t) current].arrange (currentCount);
        lfoPhase = 0.0;
    }

    // Reads channels 0 and 1, so the buffer needs two channels.
    void process (juce::AudioBuffer<float>& buffer, const Settings& s)
    {
        rate.setTarget (s["rate"]);
        depth.setTarget (s["depth"]);
        spread.setTarget (s["spread"]);
        width.setTarget (s["width"]);
        mix.setTarget (s["mix"]);
        drive.setTarget (s["drive"]);
        tone.setTarget (s["tone"]);

        const auto requested = std::clamp ((int) s["voices"], 1, maxVoices);
        // A new count starts a crossfade into the other layout, which begins from the current
        // layout's delays; a change mid-fade restarts it toward the newest count, and currentCount
        // keeps the count in use.
        if (requested != targetCount)
        {
            targetCount = requested;
            fade = 0.0;
            auto& target = layouts[(size_t) (1 - current)];
            target.arrange (requested);
            target.delay = layouts[(size_t) current].delay;
        }

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double left = buffer.getSample (0, i), right = buffer.getSample (1, i);
            processSample (left, right);
            buffer.setSample (0, i, (float) left);
            buffer.setSample (1, i, (float) right);
        }
    }

private:
    /** juce::SmoothedValue<float>'s linear ramp, step for step and in its float
        arithmetic: its rounding, integrated by the LFO over seconds of automation, moves
        the sweep by more than the engine's own arithmetic does. */
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int stepsToTarget = 0, countdown = 0;

        void reset (double sampleRate, double seconds)
        {
            stepsToTarget = (int) std::floor (seconds * sampleRate);
            current = target;
            countdown = 0;
        }

        void setTarget (float value)
        {
            // A target set again each block leaves a running ramp alone; a zero-length ramp jumps
            // straight to the value.
            if (juce::approximatelyEqual (value, target))
                return;
            if (stepsToTarget <= 0)
            {
                current = target = value;
                countdown = 0;
                return;
            }
            target = value;
            countdown = stepsToTarget;
            // E.g. 0 to 1 over 2205 steps adds about 4.535e-4 per sample.
            step = (target - current) / (float) countdown;
        }

        double next()
        {
            if (countdown <= 0)
                return target;
            // The last step lands exactly on target, so float rounding cannot leave the ramp short
            // of it.
            if (--countdown > 0)
                current += step;
            else
                current = target;
            return current;
        }
    };

    struct Layout
    {
        int count = 4;
        std::array<double, maxVoices> phaseOffset {}, pan {}, delay {};

        // Voice i's LFO phase is offset by i/count of a turn and pans run evenly over 0..1, giving
        // 0, 1/3, 2/3 and 1 for four voices; a single voice sits at 0.5.
        void arrange (int voices)
        {
            count = voices;
            for (int i = 0; i < count; ++i)
            {
                phaseOffset[(size_t) i] = juce::MathConstants<double>::twoPi * i / count;
                pan[(size_t) i] = count >= 2 ? (double) i / (count - 1) : 0.5;
            }
        }
    };

    void processSample (double& left, double& right)
    {
        const auto r = rate.next(), d = depth.next(), sp = spread.next(), w = width.next(), m = mix.next(), dr = drive.next(), t = tone.next();

        if (std::abs (t - lastTone) > 0.001)
        {
            // Tone -1..0 maps to 2000..8000 Hz and 0..1 to 8000..20000 Hz, -0.5 giving 5000 Hz;
            // the filter is redesigned only after tone moves more than 0.001.
            designToneFilter (t < 0.0 ? 2000.0 + 6000.0 * (t + 1.0) : 8000.0 + 12000.0 * t);
            lastTone = t;
        }

        const auto mono = (left + right) * 0.5;
        double wetLeft = 0.0, wetRight = 0.0, norm;

        if (fade >= 1.0)
        {
            addVoices (layouts[(size_t) current], 1.0, d, sp, w, dr, wetLeft, wetRight);
            norm = 1.0 / std::sqrt (currentCount);
        }
        else
        {
            // Mid-fade the old layout weighs 1 - fade and the new one fade, and the 1/sqrt(voices)
            // scale moves linearly between them: from 4 to 8 voices at fade 0.5 it is 0.5 +
            // (0.3536 - 0.5) * 0.5 ≈ 0.4268.
            addVoices (layouts[(size_t) current], 1.0 - fade, d, sp, w, dr, wetLeft, wetRight);
            addVoices (layouts[(size_t) (1 - current)], fade, d, sp, w, dr, wetLeft, wetRight);
            fade += fadeIncrement;
            if (fade >= 1.0)
            {
                fade = 1.0;
                currentCount = targetCount;
                current = 1 - current;
                norm = 1.0 / std::sqrt (currentCount);
            }
            else
            {
                const auto from = 1.0 / std::sqrt (currentCount);
                norm = from + (1.0 / std::sqrt (targetCount) - from) * fade;
            }
        }

        // Every voice has read this sample's taps; now the sample goes in.
        line[(size_t) writePos] = mono;
        // The write position steps down with wrap-around, so reading upward from it goes back in
        // time.
        writePos = writePos == 0 ? (int) line.size() - 1 : writePos - 1;

        wetLeft = lowPass (0, wetLeft * norm);
        wetRight = lowPass (1, wetRight * norm);
        left = left * (1.0 - m) + wetLeft * m;
        right = right * (1.0 - m) + wetRight * m;

        // 1 Hz at 44100 Hz adds about 1.4248e-4 rad a sample; one subtraction wraps the phase
        // while a step stays under a full turn.
        lfoPhase += r * juce::MathConstants<double>::twoPi / sampleRate;
        if (lfoPhase >= juce::MathConstants<double>::twoPi)
            lfoPhase -= juce::MathConstants<double>::twoPi;
    }

    void addVoices (Layout& layout, double gain, double d, double sp, double w, double dr, double& wetLeft, double& wetRight)
    {
        static constexpr std::array<double, maxVoices> depthScales { 0.85112876, 0.85115564, 0.8511825, 0.85120934,
                                                                     0.8512362, 0.8512631, 0.85129, 0.85131687 };
        for (int i = 0; i < layout.count; ++i)
        {
            // Positions run from -1 to 1, so spread moves the 10 ms centre by up to ±15 ms; a
            // negative delay keeps the voice's previous delay, and only non-negative ones are
            // clamped to the line.
            const auto position = layout.count >= 2 ? 2.0 * i / (layout.count - 1) - 1.0 : 0.0;
            const auto delayMs = std::sin (lfoPhase + layout.phaseOffset[(size_t) i]) * d * (double) (float) depthScales[(size_t) i] * 5.0
                               + sp * 15.0 * position + 10.0;
            const auto delaySamples = delayMs / 1000.0 * sampleRate;
            if (delaySamples >= 0.0)
                layout.delay[(size_t) i] = std::clamp (delaySamples, 0.0, maximumDelay);

            auto y = read (layout.delay[(size_t) i]);
            if (dr >= 0.01)
            {
                // Drive under 0.01 skips the shaper. Negative samples get 0.9 of the boost, k
                // being 1.5 above zero and 1.45 below at drive 1; dividing by tanh(k) keeps ±1 at
                // ±1.
                const auto k = y < 0.0 ? 1.0 + dr * 0.5 * 0.9 : 1.0 + dr * 0.5;
                y = std::tanh (k * y) / std::tanh (k);
            }

            // Width 0 puts every voice at π/4, equal on both sides; width 1 spreads pans from 0
            // (left only) to π/2 (right only), with cos and sin keeping the power constant.
            const auto theta = ((layout.pan[(size_t) i] - 0.5) * w + 0.5) * juce::MathConstants<double>::halfPi;
            wetLeft += std::cos (theta) * y * gain;
            wetRight += std::sin (theta) * y * gain;
        }
    }

    /** Third-order Lagrange interpolation over the four slots around the delay, read
        before this sample's write, as JUCE's delay line reads. */
    double read (double delay) const
    {
        // Delays of 1 or more shift the taps so the point falls between the middle two: delay 3.25
        // gives whole 2, fraction 1.25 and taps 2, 3, 4 and 5 samples back.
        auto whole = (int) std::floor (delay);
        auto fraction = delay - whole;
        if (whole >= 1)
        {
            fraction += 1.0;
            whole -= 1;
        }

        const auto size = (int) line.size();
        const auto slot = [&] (int k) { return line[(size_t) ((writePos + whole + k) % size)]; };
        const auto d1 = fraction - 1.0, d2 = fraction - 2.0, d3 = fraction - 3.0;
        return slot (0) * (-d1 * d2 * d3 / 6.0)
             + fraction * (slot (1) * d2 * d3 * 0.5 - slot (2) * d1 * d3 * 0.5 + slot (3) * d1 * d2 / 6.0);
    }

    void designToneFilter (double cutoff)
    {
        // A second-order Butterworth low-pass by the bilinear transform, with the cutoff capped at
        // 0.46 of the sample rate so the tangent stays finite, e.g. 14720 Hz at 32000 Hz.
        const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * std::min (cutoff, 0.46 * sampleRate) / sampleRate);
        const auto c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
        filter = { c, 2.0 * c, c, 2.0 * c * (1.0 - n * n), c * (1.0 - std::sqrt (2.0) * n + n * n) };
    }

    double lowPass (int channel, double x)
    {
        // Transposed direct form II, with two state values per channel.
        auto& [s1, s2] = filterState[(size_t) channel];
        const auto y = filter[0] * x + s1;
        s1 = filter[1] * x - filter[3] * y + s2;
        s2 = filter[2] * x - filter[4] * y;
        return y;
    }

    double sampleRate = 44100.0;
    std::vector<double> line;
    double maximumDelay = 2.0;
    int writePos = 0;
    Ramp rate, depth, spread, width, mix, drive, tone;
    std::array<double, 5> filter {};
    std::array<std::array<double, 2>, 2> filterState {};
    double lastTone = 0.0;
    std::array<Layout, 2> layouts;
    // current indexes the layout in use; fade at 1 means no crossfade is running.
    int current = 0, currentCount = 4, targetCount = 4;
    double fade = 1.0, fadeIncrement = 0.0;
    double lfoPhase = 0.0;
};
} // namespace testing_helpers
