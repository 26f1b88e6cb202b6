// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoundedParsing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vchorus
{
bool isStrictUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte fixes how many continuation bytes follow: C2–DF one, E0–EF two, F0–F4
        // three. C0, C1, F5 and above, and a stray continuation byte are refused, and so is a
        // sequence whose last byte, at i + extra, would fall at or past the end.
        const int extra = lead >= 0xc2 && lead <= 0xdf ? 1 : (lead >= 0xe0 && lead <= 0xef ? 2 : (lead >= 0xf0 && lead <= 0xf4 ? 3 : -1));
        if (extra < 0 || i + (size_t) extra >= numBytes)
            return false;

        // 0x3f >> extra keeps 0x1f, 0x0f or 0x07 of the lead; for E2 82 AC this gives 0x2, then
        // (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2c = 0x20ac.
        uint32_t codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        // smallest[extra] catches overlong forms: E0 80 80 is well formed byte by byte but decodes
        // to 0, which is below 0x800.
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

bool hasOverlongExponent (const char* text, size_t numBytes) noexcept
{
    constexpr int maxExponentDigits = 9;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        // Only digits directly after the e and an optional sign count, so "1e5" passes and a word
        // such as "release" counts no digits.
        auto j = i + 1;
        if (j < numBytes && (text[j] == '+' || text[j] == '-'))
            ++j;

        int digits = 0;
        while (j < numBytes && text[j] >= '0' && text[j] <= '9')
            ++digits, ++j;

        if (digits > maxExponentDigits)
            return true;
    }

    return false;
}

JsonRefusal checkJsonText (const char* text, size_t numBytes) noexcept
{
    if (! isStrictUtf8 (text, numBytes))
        return JsonRefusal::notUtf8;

    if (hasOverlongExponent (text, numBytes))
        return JsonRefusal::longNumber;

    constexpr int maxIntegerDigits = 18;
    int depth = 0, deepest = 0, digits = 0;
    char quote = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            // Inside a string only the matching quote ends it, and a backslash skips the byte
            // after it, so an escaped quote stays inside.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }

        // The run restarts at any non-digit outside strings, so "1234.5678" never counts past 4,
        // while 19 digits in a row are refused.
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > maxIntegerDigits)
            return JsonRefusal::longNumber;

        // An unmatched closer is ignored rather than pushing depth below zero.
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    // Only the deepest point counts: "[[]][[]]" has depth 2.
    return deepest > maxNestingDepth ? JsonRefusal::nestedTooDeep : JsonRefusal::none;
}

juce::var parseBoundedJson (const juce::String& text)
{
    // getNumBytesAsUTF8 leaves out the terminating zero, so the scans stop at the text's last
    // byte.
    if (checkJsonText (text.toRawUTF8(), text.getNumBytesAsUTF8()) != JsonRefusal::none)
        return {};

    return juce::JSON::parse (text);
}

int xmlNestingDepth (const char* text, size_t numBytes) noexcept
{
    int depth = 0, deepest = 0;
    size_t i = 0;

    while (i < numBytes)
    {
        if (text[i++] != '<')
            continue;

        // A processing instruction is skipped up to its "?>" and adds no depth.
        if (i < numBytes && text[i] == '?')
        {
            while (i < numBytes && ! (text[i] == '>' && text[i - 1] == '?'))
                ++i;
            ++i;
            continue;
        }

        if (i < numBytes && text[i] == '/')
        {
            depth = std::max (0, depth - 1);
            while (i < numBytes && text[i] != '>')
                ++i;
            continue;
        }

        // A start tag: up to its '>', skipping quoted attribute values; "/>" closes it at once.
        char quote = 0, previous = 0;
        while (i < numBytes)
        {
            const auto c = text[i++];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;

            previous = c;
        }

        // A tag ending in "/>" opens no level: "<a><b/></a>" gives 1.
        if (previous != '/')
            deepest = std::max (deepest, ++depth);
    }

    return deepest;
}

bool isPlainXml (const char* text, size_t numBytes) noexcept
{
    if (! isStrictUtf8 (text, numBytes) || hasOverlongExponent (text, numBytes))
        return false;

    // "<?" is allowed only at offset 0, where the declaration sits; "<!" is allowed nowhere.
    for (size_t i = 0; i + 1 < numBytes; ++i)
        if (text[i] == '<' && (text[i + 1] == '!' || (text[i + 1] == '?' && i > 0)))
            return false;

    return true;
}
} // namespace vchorus
