#pragma once

#include "LagrangeDelayLine.h"
#include "Realtime.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

/** Where each voice of one voice count sits: its phase on the shared LFO, its place in
    the stereo field, and the last delay it could read at. During a change of the voice
    count the old and the new layout play side by side, each with its own taps. */
struct VoiceLayout
{
    static constexpr int maxVoices = 8;

    struct PanGains
    {
        float width, position, left, right;
    };

    int count = 0;
    std::array<float, maxVoices> phaseOffset {};
    std::array<float, maxVoices> panPosition {};

    // cos and sin of each offset: a voice's sine is then the LFO's phasor turned by it.
    std::array<float, maxVoices> offsetCos {}, offsetSin {};

    /** Each voice's read position. A delay that comes out negative (full spread pulls
        voice 0 below zero) is not taken: the voice keeps reading where it last could. */
    std::array<LagrangeDelayLine::TapPosition, maxVoices> taps {};

    /** Spreads count voices evenly over the LFO's circle and from left to right. */
    void arrange (int voiceCount) noexcept;

    /** Equal-power gains for a voice's position spread by width. */
    const PanGains& panGains (int voice, float width) noexcept;

private:
    // A width of -1 matches no real one, so the first call computes the gains.
    static constexpr PanGains notYetComputed { -1.0f, -1.0f, 0.0f, 0.0f };
    std::array<PanGains, maxVoices> panCache { notYetComputed, notYetComputed, notYetComputed, notYetComputed,
                                               notYetComputed, notYetComputed, notYetComputed, notYetComputed };
};

/** The whole signal path: mono sum, up to eight voices, tone low-pass, dry/wet mix.

    A plain class with no knowledge of hosts or editors: the processor, the tests and
    the benchmarks drive it directly through prepare() and process().
*/
class ChorusEngine
{
public:
    static constexpr int maxVoices = VoiceLayout::maxVoices;
    static constexpr int initialMaximumDelay = 4410;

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

    /** Lays the voices out for a count at once, with no crossfade. */
    void layoutVoices (int count);
    void designToneFilter (float frequency);

    /** The tone control's cutoff in hertz: 2 kHz at -1, 8 kHz at 0, 20 kHz at +1. */
    static float toneToCutoff (float tone);

    int getCurrentVoiceCount() const noexcept { return currentVoiceCount; }
    int getTargetVoiceCount() const noexcept { return targetVoiceCount; }
    float getVoiceFade() const noexcept { return voiceFade; }
    const VoiceLayout& getCurrentLayout() const noexcept { return layouts[(size_t) currentLayout]; }
    const VoiceLayout& getTargetLayout() const noexcept { return layouts[(size_t) (1 - currentLayout)]; }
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
    void renderVoices (VoiceLayout& layout, float gain, const SampleParameters& p) noexcept;
    void startVoiceChange (int count) noexcept;
    float cappedCutoff (float frequency) const noexcept;
    void recoverFromNonFiniteSignal() noexcept;

    // Every voice reads the same mono signal, so one line serves them all: each sample
    // every voice of each playing layout reads it, then the sample is written once.
    LagrangeDelayLine delayLine { initialMaximumDelay };
    std::array<VoiceLayout, 2> layouts;
    int currentLayout = 0; // the other one is the layout being faded in
    // Kept in double: a float phase drifts by whole samples of delay over minutes of sweeping.
    double lfoPhase = 0.0;

    // cos and sin of the LFO phase, turned by each sample's increment instead of computed:
    // set afresh from the phase at every block, so rounding cannot pile up.
    double lfoCos = 1.0, lfoSin = 0.0;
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
