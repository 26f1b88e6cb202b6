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
};

/** The eight parameters in host order. Everything that needs an ID, a range or a
    default reads it from here. */
inline constexpr std::array<ParameterDefinition, 8> parameterTable { {
    { "rate",   "Rate",    0.05f, 5.0f, 0.01f, 0.35f, 1.0f, false, "Hz" },
    { "depth",  "Depth",   0.0f,  1.0f, 0.01f, 1.0f,  0.5f, false, "" },
    { "voices", "Voices",  1.0f,  8.0f, 1.0f,  1.0f,  4.0f, true,  "" },
    { "spread", "Spread",  0.0f,  1.0f, 0.01f, 1.0f,  0.0f, false, "" },
    { "width",  "Width",   0.0f,  1.0f, 0.01f, 1.0f,  0.7f, false, "" },
    { "tone",   "Tone",   -1.0f,  1.0f, 0.01f, 1.0f,  0.0f, false, "" },
    { "mix",    "Mix",     0.0f,  1.0f, 0.01f, 1.0f,  0.5f, false, "" },
    { "drive",  "Drive",   0.0f,  1.0f, 0.01f, 1.0f,  0.3f, false, "" },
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
