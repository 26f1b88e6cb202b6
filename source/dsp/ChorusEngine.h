// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Parameters.h"
#include "Realtime.h"
#include "ToneFilter.h"
#include "VoiceBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

/** One block's parameter values, raw, as the host's parameters hold them, in the
    parameter table's order. */
using ChorusSettings = std::array<float, vchorus::parameterCount>;

struct ChorusEngineProbe; // the tests' window on the state inside

/** The whole signal path: mono sum, up to eight voices, tone low-pass, dry/wet mix.

    A plain class with no knowledge of hosts or editors. The processor drives it through
    prepare() and process(); the tests and benchmarks drive it the same way, and may also
    pin it to one vector path (useKernels).
*/
class ChorusEngine
{
public:
    static constexpr int maxVoices = VoiceBank::maxVoices;

    ChorusEngine();

    /** A sample rate that is not a positive, finite number leaves the engine unprepared:
        it then passes audio through untouched until a valid prepare. Blocks of any size
        go through in chunks of at most 128 samples, so the scratch never grows with
        maximumBlockSize; the parts get it all the same. */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Clears the delay line and the tone filter: the sound starts from silence, at the
        parameters' present values. */
    void reset() noexcept;

    /** Processes channels 0 and 1 in place with the block's raw parameter values.
        A non-finite parameter value is ignored (the value asked for before stands), and
        non-finite audio is contained: see recoverFromNonFiniteSignal(). */
    void process (juce::AudioBuffer<float>& buffer, const ChorusSettings& settings) VCHORUS_NONBLOCKING;

    /** The same, with each value named. */
    void process (juce::AudioBuffer<float>& buffer, float rate, float depth, int voices, float spread,
                  float width, float tone, float mix, float drive) VCHORUS_NONBLOCKING;

    /** Runs the voices on one compiled vector path instead of the widest the processor has. */
    void useKernels (const voice_kernels::Kernels& kernelsToUse) noexcept
    {
        kernels = &kernelsToUse;
        voiceBank.useKernels (kernelsToUse);
    }

private:
    friend struct ChorusEngineProbe;

    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    static constexpr int chunkSize = VoiceBank::maxBlockSize;
    using Chunk = VoiceBank::Stretch; // padded: the voices read and write whole vectors

    /** Every smoothed parameter's value for each sample of a chunk, in the table's order
        (the voice count, which steps, has no row). */
    struct ChunkParameters
    {
        std::array<Chunk, vchorus::parameterCount> values;
        std::array<bool, vchorus::parameterCount> steady; // whether it holds one value throughout
        std::array<std::optional<float>, vchorus::parameterCount> rowHolds;

        const float* operator[] (size_t parameter) const noexcept { return values[parameter].data(); }
    };

    void setTargets (const ChorusSettings& settings) noexcept;
    void processChunk (float* left, float* right, int numSamples) noexcept;
    void fillParameters (int numSamples) noexcept;
    void fillLfo (int numSamples) noexcept;
    void recoverFromNonFiniteSignal() noexcept;

    VoiceBank voiceBank;
    const voice_kernels::Kernels* kernels = &voice_kernels::best();
    ToneFilter toneFilter;
    std::array<Smoothed, vchorus::parameterCount> smoothed; // those with a ramp time
    double sampleRate = 44100.0;

    // Kept in double: a float phase drifts by whole samples of delay over minutes of sweeping.
    double lfoPhase = 0.0;

    // Scratch for one chunk, kept here so the audio thread never allocates.
    ChunkParameters parameters {};
    Chunk mono {}, lfoCos {}, lfoSin {}, wetLeft {}, wetRight {};
    bool prepared = false;
};
