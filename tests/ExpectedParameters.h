// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace testing_helpers
{
/** The eight parameters as the product defines them, in host order, written out here
    rather than read from the plug-in's table: tests that compare against this catch a
    wrong table instead of agreeing with it. */
struct ExpectedParameter
{
    const char *id, *name;
    float minimum, maximum, step, skew;
    bool isInteger;
};

inline constexpr ExpectedParameter expectedParameters[] {
    { "rate", "Rate", 0.05f, 5.0f, 0.01f, 0.35f, false },
    { "depth", "Depth", 0.0f, 1.0f, 0.01f, 1.0f, false },
    { "voices", "Voices", 1.0f, 8.0f, 1.0f, 1.0f, true },
    { "spread", "Spread", 0.0f, 1.0f, 0.01f, 1.0f, false },
    { "width", "Width", 0.0f, 1.0f, 0.01f, 1.0f, false },
    { "tone", "Tone", -1.0f, 1.0f, 0.01f, 1.0f, false },
    { "mix", "Mix", 0.0f, 1.0f, 0.01f, 1.0f, false },
    { "drive", "Drive", 0.0f, 1.0f, 0.01f, 1.0f, false },
};
} // namespace testing_helpers
