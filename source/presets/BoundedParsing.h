#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <limits>

/** Guards in front of JUCE's JSON and XML parsers for text that comes from outside:
    preset files, files the user picks, and the state blob a host hands back.

    Both parsers, and the trees they build, recurse once per level of nesting, so a
    few hundred kilobytes of "[[[[" or "<a><a><a>" exhaust the stack of any thread the
    host calls on. Presets and states are flat (three levels at most), so text nested
    deeper than maxNestingDepth is refused before a parser sees it. The scanners follow
    each parser's own reading of strings and tags, so brackets inside a string or a
    quoted attribute do not count.

    Both parsers also walk malformed UTF-8 past the end of their text, so text that is
    not valid UTF-8 is refused too. */
namespace vchorus
{
inline constexpr int maxNestingDepth = 64;

/** Strictly valid UTF-8: every continuation byte in place, no overlong form, no
    surrogate, nothing above U+10FFFF. JUCE's own check accepts some broken sequences
    ("\xe6//"), and its string code then steps over the bytes that follow, the text's
    terminating zero among them. */
inline bool isStrictUtf8 (const char* text, size_t numBytes) noexcept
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

        const int extra = lead >= 0xc2 && lead <= 0xdf ? 1 : (lead >= 0xe0 && lead <= 0xef ? 2 : (lead >= 0xf0 && lead <= 0xf4 ? 3 : -1));
        if (extra < 0 || i + (size_t) extra >= numBytes)
            return false;

        uint32_t codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

/** Whether the text holds an exponent ("e" or "E", maybe a sign, then digits) of more
    than nine digits, anywhere, strings included: JUCE's number reading, which every
    conversion of text to a number goes through, overflows its int exponent on them. */
inline bool hasOverlongExponent (const char* text, size_t numBytes) noexcept
{
    constexpr int maxExponentDigits = 9;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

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

/** Why JSON text from outside is refused before JUCE's parser sees it, if it is. */
enum class JsonRefusal
{
    none,
    notUtf8,       // the parser steps over malformed sequences, past the end of the text
    nestedTooDeep, // see above
    longNumber     // more than 18 digits overflow the parser's 64-bit integer reading,
                   // an overlong exponent its exponent (see hasOverlongExponent)
};

/** Checks JSON text (UTF-8). Strings may be quoted with ' or ", as JUCE's parser
    accepts both; nothing inside a string counts. */
inline JsonRefusal checkJsonText (const char* text, size_t numBytes) noexcept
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
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }

        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > maxIntegerDigits)
            return JsonRefusal::longNumber;

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    return deepest > maxNestingDepth ? JsonRefusal::nestedTooDeep : JsonRefusal::none;
}

/** Parses JSON text, or gives a void value when checkJsonText refuses it. */
inline juce::var parseBoundedJson (const juce::String& text)
{
    if (checkJsonText (text.toRawUTF8(), text.getNumBytesAsUTF8()) != JsonRefusal::none)
        return {};

    return juce::JSON::parse (text);
}

/** The deepest nesting of elements in XML text that holds no "<!" construct (no
    document type, comment or CDATA section; see isPlainXml). JUCE's parser ends an
    element at any "</", whatever name follows, and so does this count. */
inline int xmlNestingDepth (const char* text, size_t numBytes) noexcept
{
    int depth = 0, deepest = 0;
    size_t i = 0;

    while (i < numBytes)
    {
        if (text[i++] != '<')
            continue;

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

        if (previous != '/')
            deepest = std::max (deepest, ++depth);
    }

    return deepest;
}

/** Whether XML text is valid UTF-8 without an overlong exponent, without any "<!"
    construct and with no "<?" but the declaration at its start. JUCE writes states so
    (its writer escapes '<' everywhere). Its parser expands entities that a document type
    declares, one inside another, which text from outside could use to make it build
    trees of any size, and it never finishes an element whose text follows a
    processing instruction. */
inline bool isPlainXml (const char* text, size_t numBytes) noexcept
{
    if (! isStrictUtf8 (text, numBytes) || hasOverlongExponent (text, numBytes))
        return false;

    for (size_t i = 0; i + 1 < numBytes; ++i)
        if (text[i] == '<' && (text[i + 1] == '!' || (text[i + 1] == '?' && i > 0)))
            return false;

    return true;
}
} // namespace vchorus
