// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <string_view>

namespace vchorus
{

/** One automatable parameter, as the host, the presets and the page know it. */
struct ParameterDefinition
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float skew;
    float defaultValue;
    bool isInteger;
    const char* unit; // as help texts show it; empty for a plain number
    float rampSeconds; // how long the sound takes to follow a change; 0: it steps
};

/** The eight parameters in host order. Everything that needs an ID, a range, a default
    or a ramp time reads it from here. The voice count steps: the engine cross-fades its
    voices itself. */
inline constexpr std::array<ParameterDefinition, 8> parameterTable { {
    { "rate",   "Rate",    0.05f, 5.0f, 0.01f, 0.35f, 1.0f, false, "Hz", 0.05f },
    { "depth",  "Depth",   0.0f,  1.0f, 0.01f, 1.0f,  0.5f, false, "",   0.05f },
    { "voices", "Voices",  1.0f,  8.0f, 1.0f,  1.0f,  4.0f, true,  "",   0.0f  },
    { "spread", "Spread",  0.0f,  1.0f, 0.01f, 1.0f,  0.0f, false, "",   0.05f },
    { "width",  "Width",   0.0f,  1.0f, 0.01f, 1.0f,  0.7f, false, "",   0.05f },
    { "tone",   "Tone",   -1.0f,  1.0f, 0.01f, 1.0f,  0.0f, false, "",   0.1f  },
    { "mix",    "Mix",     0.0f,  1.0f, 0.01f, 1.0f,  0.5f, false, "",   0.05f },
    { "drive",  "Drive",   0.0f,  1.0f, 0.01f, 1.0f,  0.3f, false, "",   0.05f },
} };

inline constexpr size_t parameterCount = parameterTable.size();

/** A parameter's place in the table, found at compile time: an ID that is not in the
    table does not compile. */
constexpr size_t parameterIndex (std::string_view id)
{
    for (size_t i = 0; i < parameterCount; ++i)
        if (id == parameterTable[i].id)
            return i;
    throw "no such parameter"; // reached only in a constant expression, where it fails the build
}

inline constexpr int parameterVersionHint = 1;

} // namespace vchorus
