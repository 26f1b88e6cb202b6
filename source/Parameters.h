#pragma once

#include <array>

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
};

/** The eight parameters in host order. Everything that needs an ID, a range or a
    default reads it from here. */
inline constexpr std::array<ParameterDefinition, 8> parameterTable { {
    { "rate",   "Rate",    0.05f, 5.0f, 0.01f, 0.35f, 1.0f, false },
    { "depth",  "Depth",   0.0f,  1.0f, 0.01f, 1.0f,  0.5f, false },
    { "voices", "Voices",  1.0f,  8.0f, 1.0f,  1.0f,  4.0f, true },
    { "spread", "Spread",  0.0f,  1.0f, 0.01f, 1.0f,  0.0f, false },
    { "width",  "Width",   0.0f,  1.0f, 0.01f, 1.0f,  0.7f, false },
    { "tone",   "Tone",   -1.0f,  1.0f, 0.01f, 1.0f,  0.0f, false },
    { "mix",    "Mix",     0.0f,  1.0f, 0.01f, 1.0f,  0.5f, false },
    { "drive",  "Drive",   0.0f,  1.0f, 0.01f, 1.0f,  0.3f, false },
} };

inline constexpr int parameterVersionHint = 1;

} // namespace vchorus
