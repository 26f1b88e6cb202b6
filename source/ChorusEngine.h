#pragma once

#include "LagrangeDelayLine.h"
#include "Realtime.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

/** One modulated delay voice: a short fractional delay line swept by the shared LFO. */
struct ChorusVoice
{
    static constexpr int initialMaximumDelay = 4410;

    LagrangeDelayLine delayLine { initialMaximumDelay };
    float phaseOffset = 0.0f;
    float depthScale = 0.0f;
    float panPosition = 0.5f;

    struct PanGains
    {
        float width, position, left, right;
    };

    /** Equal-power gains for this voice's position spread by width. */
    const PanGains& panGains (float width) noexcept;

private:
    PanGains panCache { -1.0f, -1.0f, 0.0f, 0.0f };
};

/** The whole signal path: mono sum, up to eight voices, tone low-pass, dry/wet mix.

    A plain class with no knowledge of hosts or editors: the processor, the tests and
    the benchmarks drive it directly through prepare() and process().
*/
class ChorusEngine
{
public:
    static constexpr int maxVoices = 8;

    ChorusEngine();

    /** A sample rate that is not a positive, finite number leaves the engine unprepared:
        it then passes audio through untouched until a valid prepare. */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Processes channels 0 and 1 in place with the block's raw parameter values.
        A non-finite parameter value is ignored (the value asked for before stands), and
        non-finite audio is contained: see recoverFromNonFiniteSignal(). */
    void process (juce::AudioBuffer<float>& buffer,
                  float rate,
                  float depth,
                  int voices,
                  float spread,
                  float width,
                  float tone,
                  float mix,
                  float drive) VCHORUS_NONBLOCKING;

    void layoutVoices (int count);
    void designToneFilter (float frequency);

    /** The tone control's cutoff in hertz: 2 kHz at -1, 8 kHz at 0, 20 kHz at +1. */
    static float toneToCutoff (float tone);

    int getCurrentVoiceCount() const noexcept { return currentVoiceCount; }
    int getTargetVoiceCount() const noexcept { return targetVoiceCount; }
    float getVoiceFade() const noexcept { return voiceFade; }
    const ChorusVoice& getVoice (int index) const { return chorusVoices[(size_t) index]; }
    const juce::dsp::IIR::Filter<float>& getToneFilter() const noexcept { return toneFilterLeft; }

private:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct SampleParameters
    {
        float rate, depth, spread, width, mix, drive, tone;
    };

    /** The shaper's constants for one drive value; they change only while drive ramps. */
    struct DriveShape
    {
        float drive = -1.0f;
        bool active = false;
        std::array<float, 2> k { 1.0f, 1.0f };     // for the positive, then the negative half
        std::array<float, 2> inverseTanhK { 1.0f, 1.0f }; // a multiply is far cheaper than a divide
    };

    SampleParameters nextSmoothedValues() noexcept;
    void updateDriveShape (float drive) noexcept;
    void shapeVoices (std::array<float, maxVoices>& samples, int count) const noexcept;
    void processSample (float& left, float& right, const SampleParameters& p) noexcept;
    void updateToneFilter (float tone) noexcept;
    void renderVoices (int count, float gain, float mono, const SampleParameters& p) noexcept;
    float cappedCutoff (float frequency) const noexcept;
    void recoverFromNonFiniteSignal() noexcept;

    std::array<ChorusVoice, maxVoices> chorusVoices;
    float lfoPhase = 0.0f;
    juce::dsp::IIR::Filter<float> toneFilterLeft, toneFilterRight;
    float lastToneValue = 0.0f;
    int currentVoiceCount = 4;
    int targetVoiceCount = 4;
    float voiceFade = 1.0f;
    float voiceFadeIncrement = 0.0f;
    Smoothed rateSmoothed, depthSmoothed, spreadSmoothed, widthSmoothed, mixSmoothed, driveSmoothed, toneSmoothed;
    double sampleRate = 44100.0;

    // Per-sample scratch for the voices' wet sums, kept here so renderVoices can add to them.
    float wetLeft = 0.0f, wetRight = 0.0f;
    DriveShape driveShape;
    bool prepared = false;
};
