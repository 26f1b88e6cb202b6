// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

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
bool isStrictUtf8 (const char* text, size_t numBytes) noexcept;

/** Whether the text holds an exponent ("e" or "E", maybe a sign, then digits) of more
    than nine digits, anywhere, strings included: JUCE's number reading, which every
    conversion of text to a number goes through, overflows its int exponent on them. */
bool hasOverlongExponent (const char* text, size_t numBytes) noexcept;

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
JsonRefusal checkJsonText (const char* text, size_t numBytes) noexcept;

/** Parses JSON text, or gives a void value when checkJsonText refuses it. */
juce::var parseBoundedJson (const juce::String& text);

/** The deepest nesting of elements in XML text that holds no "<!" construct (no
    document type, comment or CDATA section; see isPlainXml). JUCE's parser ends an
    element at any "</", whatever name follows, and so does this count. */
int xmlNestingDepth (const char* text, size_t numBytes) noexcept;

/** Whether XML text is valid UTF-8 without an overlong exponent, without any "<!"
    construct and with no "<?" but the declaration at its start. JUCE writes states so
    (its writer escapes '<' everywhere). Its parser expands entities that a document type
    declares, one inside another, which text from outside could use to make it build
    trees of any size, and it never finishes an element whose text follows a
    processing instruction. */
bool isPlainXml (const char* text, size_t numBytes) noexcept;
} // namespace vchorus
