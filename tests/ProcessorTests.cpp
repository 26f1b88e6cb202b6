// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"

#include <gtest/gtest.h>

// A processor as constructed, before any host sets a layout, offers one input and one output bus,
// both stereo and enabled by default.
TEST (Processor, DeclaresOneStereoInputAndOutput)
{
    VChorusAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    auto* input = processor.getBus (true, 0);
    auto* output = processor.getBus (false, 0);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (input->isEnabledByDefault());
    EXPECT_TRUE (output->isEnabledByDefault());
}

TEST (Processor, AcceptsTheLayoutsAHostMayOffer)
{
    // Layouts the processor must accept, mono in with stereo out among them, so the input and
    // output channel counts may differ.
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
    };

    for (const auto& [in, out] : layouts)
    {
        // A fresh processor per pair, so an earlier layout is never the starting point for the
        // next one.
        VChorusAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        // The streamed descriptions name the pair that failed.
        EXPECT_TRUE (processor.setBusesLayout (layout)) << in.getDescription() << " -> " << out.getDescription();
        EXPECT_EQ (processor.getTotalNumInputChannels(), in.size());
        EXPECT_EQ (processor.getTotalNumOutputChannels(), out.size());
    }
}

TEST (Processor, TwoInstancesAreIndependent)
{
    // Normalised 1.0 puts mix at 1 and voices at 8; the second instance must still read the
    // defaults 0.5 and 4, so no parameter storage is shared between instances.
    VChorusAudioProcessor first, second;
    first.parameters.getParameter ("mix")->setValueNotifyingHost (1.0f);
    first.parameters.getParameter ("voices")->setValueNotifyingHost (1.0f);

    EXPECT_FLOAT_EQ (first.parameters.getRawParameterValue ("mix")->load(), 1.0f);
    EXPECT_FLOAT_EQ (second.parameters.getRawParameterValue ("mix")->load(), 0.5f);
    EXPECT_FLOAT_EQ (first.parameters.getRawParameterValue ("voices")->load(), 8.0f);
    EXPECT_FLOAT_EQ (second.parameters.getRawParameterValue ("voices")->load(), 4.0f);
}
