// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
// Looks a parameter up by its ID in the processor's parameter tree. When no parameter has that ID,
// the EXPECT_NE marks the test failed and names the ID in the message.
juce::RangedAudioParameter& parameter (VChorusAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// Moves the parameter to a normalised position the way a host does, then maps the normalised value
// it kept back to plain units through the parameter's own conversion. The result therefore lands
// on the parameter's step grid, which is what the snapping cases below compare against.
float valueAtNormalised (VChorusAudioProcessor& processor, const char* id, float normalised)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (normalised);
    return p.convertFrom0to1 (p.getValue());
}
} // namespace

// Hosts list parameters by index, so each entry of the shared expectedParameters table is checked
// against the parameter at the same index, covering name, range, skew, step and kind.
TEST (Parameters, HostSeesEightParametersInOrder)
{
    VChorusAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a count mismatch, so the loop below never indexes past the end of the
    // host's list.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (size_t i = 0; i < std::size (expectedParameters); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        // A parameter that is not a RangedAudioParameter makes the cast yield null, and the ASSERT
        // then ends this test before the range checks.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getName (64), expected.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, expected.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, expected.maximum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, expected.step);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().skew, expected.skew);
        EXPECT_FALSE (p->getNormalisableRange().symmetricSkew);
        // The range checks alone would pass a float parameter with a step of 1, so the class is
        // checked as well: integer parameters must be AudioParameterInt.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr, expected.isInteger);
    }
}

TEST (Parameters, FreshProcessorReportsDefaults)
{
    // Normalised defaults follow each range. Rate 1.0 Hz sits at ((1.0 − 0.05) / 4.95)^0.35 ≈
    // 0.5612. Voices 4 over 1..8 sits at (4 − 1) / 7. Tone 0 over −1..1 sits at the middle, 0.5.
    struct Case { const char* id; float value; const char* text; float normalised; };
    const Case cases[] = {
        { "rate", 1.0f, "1.00", 0.5612f },
        { "depth", 0.5f, "0.50", 0.5f },
        { "voices", 4.0f, "4", 3.0f / 7.0f },
        { "spread", 0.0f, "0.00", 0.0f },
        { "width", 0.7f, "0.70", 0.7f },
        { "tone", 0.0f, "0.00", 0.5f },
        { "mix", 0.5f, "0.50", 0.5f },
        { "drive", 0.3f, "0.30", 0.3f },
    };

    VChorusAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.value) << c.id;
        // getValue and getDefaultValue both report normalised values, so both compare with the
        // same column. The 1e-4 tolerance allows for the rate figure being rounded to four places.
        EXPECT_NEAR (p.getValue(), c.normalised, 1.0e-4) << c.id;
        EXPECT_NEAR (p.getDefaultValue(), c.normalised, 1.0e-4) << c.id;
        EXPECT_EQ (p.getCurrentValueAsText(), c.text) << c.id;
    }
}

TEST (Parameters, NormalisedValuesMapThroughSkewAndSnapToGrid)
{
    struct Case { const char* id; float normalised; float expected; };
    // Each plain value is the skewed mapping snapped to the step. For example, rate at 0.25 maps
    // to 0.1443 Hz, which becomes 0.14, and tone at 0.123 maps to −1 + 2 × 0.123 = −0.754, which
    // becomes −0.75.
    const Case cases[] = {
        { "rate", 0.0f, 0.05f },
        { "rate", 0.25f, 0.14f },
        { "rate", 0.5f, 0.73f },
        { "rate", 0.75f, 2.23f },
        { "rate", 1.0f, 5.0f },
        { "tone", 0.5f, 0.0f },
        { "tone", 0.0f, -1.0f },
        { "tone", 0.123f, -0.75f },
        { "depth", 0.337f, 0.34f },
        { "mix", 0.994f, 0.99f },
        { "voices", 0.0f, 1.0f },
        { "voices", 0.5f, 4.0f },                          // 4.5: an exact half goes to the even neighbour
        { "voices", (float) (5.5 / 7.0), 6.0f },          // exactly 6.5 likewise
        { "voices", 1.0f, 8.0f },
    };

    VChorusAudioProcessor processor;
    for (const auto& c : cases)
    {
        const auto value = valueAtNormalised (processor, c.id, c.normalised);
        EXPECT_NEAR (value, c.expected, 1.0e-5) << c.id << " at " << c.normalised;
        // The raw atomic, which the audio side reads, must hold the same snapped value as the
        // parameter object, so both are checked.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.expected, 1.0e-5) << c.id;
    }
}

TEST (Parameters, TextEntrySnapsAndClamps)
{
    struct Case { const char* id; const char* text; float expected; const char* shown; };
    // getValueForText parses the text and clamps it into the range. For example, rate "100"
    // becomes 5 Hz, "-3" becomes 0.05 Hz, and "2.346" snaps to 2.35 on the 0.01 grid.
    const Case cases[] = {
        { "rate", "2.346", 2.35f, "2.35" },
        { "rate", "100", 5.0f, "5.00" },
        { "rate", "-3", 0.05f, "0.05" },
        { "tone", "-0.25", -0.25f, "-0.25" },
        { "tone", "7", 1.0f, "1.00" },
        { "mix", "0.5", 0.5f, "0.50" },
        { "voices", "6", 6.0f, "6" },
        { "voices", "12", 8.0f, "8" },
        { "voices", "0", 1.0f, "1" },
    };

    VChorusAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // The parsed value goes through setValueNotifyingHost, as a host's text field would send
        // it, so the snapped value must reach both the raw atomic and the displayed text.
        p.setValueNotifyingHost (p.getValueForText (c.text));
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.expected, 1.0e-5) << c.id << " '" << c.text << "'";
        EXPECT_EQ (p.getCurrentValueAsText(), c.shown) << c.id << " '" << c.text << "'";
    }
}

TEST (Parameters, RateNormalisationFollowsTheSkew)
{
    // Rate's skew of 0.35 over 0.05..5 Hz puts a normalised n at 0.05 + 4.95 * n^(1 / 0.35)
    // Hz, and a rate r at ((r - 0.05) / 4.95)^0.35. The figures below were worked out
    // that way in double precision (Python), not by the plug-in's code.
    struct Case { double normalised; double hz; };
    const Case cases[] = {
        { 0.25, 0.144283087 },
        { 0.5, 0.733155387 },
        { 0.75, 2.225892224 },
        { 0.3516958012, 0.3 },
        { 0.4320286621, 0.5 },
        { 0.5611661191, 1.0 },
        { 0.7818011590, 2.5 },
        { 0.0, 0.05 },
        { 1.0, 5.0 },
    };

    // The range itself, because the parameter's own conversions snap to the 0.01 Hz grid.
    VChorusAudioProcessor processor;
    const auto range = parameter (processor, "rate").getNormalisableRange();
    for (const auto& c : cases)
    {
        EXPECT_NEAR (range.convertFrom0to1 ((float) c.normalised), c.hz, 2.0e-6) << c.normalised;
        // Both directions are checked, so a range whose forward and inverse mappings disagree
        // fails even when one of them matches the figures.
        EXPECT_NEAR (range.convertTo0to1 ((float) c.hz), c.normalised, 1.0e-6) << c.hz;
    }
}
