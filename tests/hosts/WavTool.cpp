// SPDX-License-Identifier: AGPL-3.0-or-later
// A small helper for the shell tests of the render tool, so they need nothing beyond
// what the build makes:
//   wav-tool info FILE                 prints: <float|int><bits> <channels> <rate> <frames>
//   wav-tool compare A B TOLERANCE     prints the largest sample difference; exit 1 if the
//                                      shapes differ or it exceeds TOLERANCE
//   wav-tool tone OUT RATE CHANNELS SECONDS   writes a 16-bit test tone (two partials)
//   wav-tool width FILE                prints the largest difference between the two
//                                      channels of a stereo file; exit 1 if it is none
//   wav-tool align A B TOLERANCE MAXSHIFT
//                                      finds the shift of B against A (within MAXSHIFT
//                                      frames either way) that matches best, for a host
//                                      that delays or pads its output; prints it and the
//                                      largest difference there (only shifts at which
//                                      they overlap by 90 % or more count); exit 1 if
//                                      that exceeds TOLERANCE
//   wav-tool mix-profile OUT DRY WET PARTS
//                                      prints, for each of PARTS equal stretches of OUT,
//                                      the mix m that best explains it as
//                                      (1 - m) * DRY + m * WET (least squares)
//   wav-tool channels OUT IN FROM_SECONDS
//                                      prints, for each channel of OUT, its level in dB
//                                      against IN's first channel and the largest
//                                      difference from it, from FROM_SECONDS on
//   wav-tool vibrato-rate FILE         prints how many times a second the pitch of a
//                                      tone (the first channel) sweeps up and down: the
//                                      rate of a chorus's LFO heard on one voice

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <numeric>

namespace
{
std::unique_ptr<juce::AudioFormatReader> open (const juce::String& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (path)));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

int info (const juce::String& path)
{
    auto reader = open (path);
    if (reader == nullptr)
        return std::cerr << "cannot read " << path << "\n", 2;

    std::cout << (reader->usesFloatingPointData ? "float" : "int") << reader->bitsPerSample << " " << reader->numChannels << " "
              << juce::roundToInt (reader->sampleRate) << " " << reader->lengthInSamples << "\n";
    return 0;
}

int compare (const juce::String& pathA, const juce::String& pathB, double tolerance)
{
    auto a = open (pathA), b = open (pathB);
    if (a == nullptr || b == nullptr)
        return std::cerr << "cannot read " << (a == nullptr ? pathA : pathB) << "\n", 2;

    if (a->numChannels != b->numChannels || a->lengthInSamples != b->lengthInSamples || ! juce::approximatelyEqual (a->sampleRate, b->sampleRate))
    {
        std::cout << "shapes differ: " << a->numChannels << " x " << a->lengthInSamples << " at " << a->sampleRate << " vs "
                  << b->numChannels << " x " << b->lengthInSamples << " at " << b->sampleRate << "\n";
        return 1;
    }

    const auto audioA = readAll (*a), audioB = readAll (*b);
    double worst = 0.0;
    for (int channel = 0; channel < audioA.getNumChannels(); ++channel)
        for (int i = 0; i < audioA.getNumSamples(); ++i)
        {
            const auto difference = std::abs ((double) audioA.getSample (channel, i) - (double) audioB.getSample (channel, i));
            worst = std::isfinite (difference) ? juce::jmax (worst, difference) : std::numeric_limits<double>::infinity();
        }

    std::cout << "max difference " << worst << "\n";
    return worst <= tolerance ? 0 : 1;
}

int tone (const juce::String& path, double sampleRate, int channels, double seconds)
{
    juce::AudioBuffer<float> audio (channels, (int) (sampleRate * seconds));
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = (double) i / sampleRate;
            audio.setSample (channel, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 55.0 * channel) * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 663.0 * t)));
        }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 16, {}, 0));
    if (writer == nullptr)
        return std::cerr << "cannot write " << path << "\n", 2;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) ? 0 : 2;
}
int width (const juce::String& path)
{
    auto reader = open (path);
    if (reader == nullptr || reader->numChannels != 2)
        return std::cerr << path << " is no stereo file\n", 2;

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    float widest = 0.0f;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        widest = juce::jmax (widest, std::abs (audio.getSample (0, i) - audio.getSample (1, i)));

    std::cout << "max left-right difference " << widest << "\n";
    return widest > 0.0f ? 0 : 1;
}
// The frames of A, from frame `from` on, at which B, shifted by `shift`, has a frame too.
juce::Range<int> overlap (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int shift, int from = 0)
{
    return juce::Range<int> (from, juce::jmax (from, a.getNumSamples())).getIntersectionWith ({ -shift, b.getNumSamples() - shift });
}

// Stops counting once it passes giveUpAbove: a wrong shift shows itself within a few frames.
double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int shift, int from,
                          double giveUpAbove = std::numeric_limits<double>::infinity())
{
    const auto frames = overlap (a, b, shift, from);
    double worst = 0.0;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = frames.getStart(); i < frames.getEnd(); ++i)
        {
            const auto difference = std::abs ((double) a.getSample (channel, i) - (double) b.getSample (channel, i + shift));
            worst = std::isfinite (difference) ? juce::jmax (worst, difference) : std::numeric_limits<double>::infinity();
            if (worst > giveUpAbove)
                return worst;
        }
    return worst;
}

int align (const juce::String& pathA, const juce::String& pathB, double tolerance, int maxShift, double fromSeconds)
{
    auto a = open (pathA), b = open (pathB);
    if (a == nullptr || b == nullptr)
        return std::cerr << "cannot read " << (a == nullptr ? pathA : pathB) << "\n", 2;
    if (a->numChannels != b->numChannels || ! juce::approximatelyEqual (a->sampleRate, b->sampleRate))
        return std::cout << "shapes differ: " << a->numChannels << " channels at " << a->sampleRate << " vs " << b->numChannels << " at " << b->sampleRate << "\n", 1;

    const auto audioA = readAll (*a), audioB = readAll (*b);
    const auto from = juce::roundToInt (fromSeconds * a->sampleRate);
    auto bestShift = 0;
    auto best = std::numeric_limits<double>::infinity();
    const auto enoughOverlap = [&] (int shift) { return overlap (audioA, audioB, shift, from).getLength() * 10 >= (audioA.getNumSamples() - from) * 9; };
    for (int shift = -maxShift; shift <= maxShift; ++shift)
        if (enoughOverlap (shift))
            if (const auto difference = largestDifference (audioA, audioB, shift, from, best); difference < best)
                best = difference, bestShift = shift;

    std::cout << "offset " << bestShift << " frames, max difference " << best << " over "
              << overlap (audioA, audioB, bestShift, from).getLength() << " of " << audioA.getNumSamples() << " frames\n";
    return best <= tolerance ? 0 : 1;
}

int mixProfile (const juce::String& pathOut, const juce::String& pathDry, const juce::String& pathWet, int parts)
{
    auto out = open (pathOut), dry = open (pathDry), wet = open (pathWet);
    if (out == nullptr || dry == nullptr || wet == nullptr || parts < 1)
        return std::cerr << "cannot read the three files\n", 2;

    const auto audioOut = readAll (*out), audioDry = readAll (*dry), audioWet = readAll (*wet);
    const auto channels = juce::jmin (audioOut.getNumChannels(), audioDry.getNumChannels(), audioWet.getNumChannels());
    const auto frames = juce::jmin (audioOut.getNumSamples(), audioDry.getNumSamples(), audioWet.getNumSamples());
    for (int part = 0; part < parts; ++part)
    {
        double along = 0.0, squared = 0.0;
        for (int channel = 0; channel < channels; ++channel)
            for (int i = frames * part / parts; i < frames * (part + 1) / parts; ++i)
            {
                const auto dryValue = (double) audioDry.getSample (channel, i);
                const auto wetMinusDry = (double) audioWet.getSample (channel, i) - dryValue;
                along += ((double) audioOut.getSample (channel, i) - dryValue) * wetMinusDry;
                squared += wetMinusDry * wetMinusDry;
            }
        std::cout << (part == 0 ? "" : " ") << juce::String (squared > 0.0 ? along / squared : 0.0, 3);
    }
    std::cout << "\n";
    return 0;
}
// What a mono track gives on each output: how loud against the track, and how far from it.
int channels (const juce::String& outPath, const juce::String& inPath, double fromSeconds)
{
    auto outReader = open (outPath);
    auto inReader = open (inPath);
    if (outReader == nullptr || inReader == nullptr)
        return 1;
    const auto out = readAll (*outReader);
    const auto in = readAll (*inReader);
    const auto from = (int) (fromSeconds * outReader->sampleRate);
    const auto to = juce::jmin (out.getNumSamples(), in.getNumSamples());

    const auto level = [&] (const float* samples)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) samples[i] * samples[i];
        return 10.0 * std::log10 (sum / juce::jmax (1, to - from) + 1.0e-30);
    };
    const auto inLevel = level (in.getReadPointer (0));
    for (int channel = 0; channel < out.getNumChannels(); ++channel)
    {
        float difference = 0.0f;
        for (int i = from; i < to; ++i)
            difference = juce::jmax (difference, std::abs (out.getSample (channel, i) - in.getSample (0, i)));
        std::cout << (channel == 0 ? "" : " ") << juce::String (level (out.getReadPointer (channel)) - inLevel, 1) << " " << difference;
    }
    std::cout << "\n";
    return 0;
}

// The tone's period from one upward zero crossing to the next is its pitch at that
// moment; the pitch, smoothed over a tenth of a second, crosses its mean going up once
// per sweep.
int vibratoRate (const juce::String& path)
{
    auto reader = open (path);
    if (reader == nullptr)
        return 1;
    const auto audio = readAll (*reader);
    const auto* samples = audio.getReadPointer (0);
    const auto rate = reader->sampleRate;

    std::vector<double> crossings;
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back (i - 1 + samples[i - 1] / (double) (samples[i - 1] - samples[i]));
    if (crossings.size() < 100)
    {
        std::cerr << "vibrato-rate: no tone in " << path << "\n";
        return 1;
    }

    std::vector<double> pitch;
    for (size_t k = 1; k < crossings.size(); ++k)
        pitch.push_back (rate / (crossings[k] - crossings[k - 1]));
    const auto cyclesPerTenth = std::max<size_t> (1, (size_t) (pitch.size() * 0.1 * rate / audio.getNumSamples()));
    std::vector<double> smooth;
    for (size_t k = cyclesPerTenth; k <= pitch.size(); ++k)
        smooth.push_back (std::accumulate (pitch.begin() + (long) (k - cyclesPerTenth), pitch.begin() + (long) k, 0.0) / (double) cyclesPerTenth);

    const auto mean = std::accumulate (smooth.begin(), smooth.end(), 0.0) / (double) smooth.size();
    double spread = 0.0;
    for (auto value : smooth)
        spread = std::max (spread, std::abs (value - mean));
    // Up through a band around the mean, so jitter at the mean counts once; the rate is
    // the sweeps between the first such moment and the last, over the time between them.
    std::vector<double> sweepTimes;
    bool below = smooth.front() < mean;
    for (size_t k = 0; k < smooth.size(); ++k)
    {
        if (below && smooth[k] > mean + 0.2 * spread)
        {
            sweepTimes.push_back (crossings[k + cyclesPerTenth / 2] / rate);
            below = false;
        }
        else if (smooth[k] < mean - 0.2 * spread)
            below = true;
    }
    if (sweepTimes.size() < 2)
    {
        std::cerr << "vibrato-rate: fewer than two sweeps in " << path << "\n";
        return 1;
    }
    std::cout << juce::String ((double) (sweepTimes.size() - 1) / (sweepTimes.back() - sweepTimes.front()), 2) << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 2 && args[0] == "info")
        return info (args[1]);
    if (args.size() == 4 && args[0] == "compare")
        return compare (args[1], args[2], args[3].getDoubleValue());
    if (args.size() == 2 && args[0] == "width")
        return width (args[1]);
    if ((args.size() == 5 || args.size() == 6) && args[0] == "align")
        return align (args[1], args[2], args[3].getDoubleValue(), args[4].getIntValue(), args[5].getDoubleValue());
    if (args.size() == 5 && args[0] == "mix-profile")
        return mixProfile (args[1], args[2], args[3], args[4].getIntValue());
    if (args.size() == 4 && args[0] == "channels")
        return channels (args[1], args[2], args[3].getDoubleValue());
    if (args.size() == 2 && args[0] == "vibrato-rate")
        return vibratoRate (args[1]);
    if (args.size() == 5 && args[0] == "tone")
        return tone (args[1], args[2].getDoubleValue(), args[3].getIntValue(), args[4].getDoubleValue());

    std::cerr << "usage: wav-tool info FILE | compare A B TOLERANCE | tone OUT RATE CHANNELS SECONDS | width FILE\n"
                 "       | align A B TOLERANCE MAXSHIFT [FROM_SECONDS] | mix-profile OUT DRY WET PARTS | vibrato-rate FILE\n"
                 "       | channels OUT IN FROM_SECONDS\n";
    return 2;
}
