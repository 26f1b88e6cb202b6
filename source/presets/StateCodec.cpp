// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StateCodec.h"
#include "BoundedParsing.h"

#include <cstring>

namespace vchorus::state_codec
{
namespace
{
const juce::Identifier currentPresetAttribute { "currentPreset" };
const juce::String customStateTag { "CustomState" };
const juce::Identifier customStateDataAttribute { "data" };

/** XML forbids an attribute twice on one element. JUCE's parser keeps both, and a tree
    made from them holds a property twice, which reads as the first and saves as the
    last: the restored state would not be the state saved next. */
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (names.contains (element.getAttributeName (i)))
            return true;
        names.add (element.getAttributeName (i));
    }

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

/** The state text inside the framework's XML wrapper (magic, length, UTF-8 text), read
    as AudioProcessor::getXmlFromBinary reads it, but refused before parsing when it is
    nested too deeply or declares entities. */
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlStateMagic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlStateMagic)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = strnlen (text, (size_t) juce::jmin (sizeInBytes - 8, declaredLength));

    if (! isPlainXml (text, length) || xmlNestingDepth (text, length) > maxNestingDepth)
        return {};

    // JUCE's UTF-8 reader may look up to three bytes past a sequence cut off at the end of
    // the text; the copy ends in zeros, where it stops.
    juce::MemoryBlock terminated (text, length);
    terminated.append ("\0\0\0\0", 4);
    auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (terminated.getData()), (int) length));

    if (xml != nullptr && hasRepeatedAttribute (*xml))
        return {};

    return xml;
}
} // namespace

juce::MemoryBlock write (const juce::ValueTree& parameters, const juce::String& presetName, const juce::var& custom)
{
    auto xml = parameters.createXml();

    if (! custom.isVoid())
        xml->createNewChildElement (customStateTag)->setAttribute (customStateDataAttribute, juce::JSON::toString (custom));

    xml->setAttribute (currentPresetAttribute, presetName);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

std::optional<State> read (const void* data, int sizeInBytes, const juce::Identifier& parametersType)
{
    const auto xml = parseStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return std::nullopt;

    State state;
    if (xml->getTagName().equalsIgnoreCase (parametersType.toString()))
        state.parameters = juce::ValueTree::fromXml (*xml);

    if (xml->hasAttribute (currentPresetAttribute.toString()))
        state.presetName = xml->getStringAttribute (currentPresetAttribute);

    // The custom state is JSON from the same untrusted blob, so it goes through the same
    // bounded parser as every other JSON text.
    if (const auto* custom = xml->getChildByName (customStateTag))
        if (const auto text = custom->getStringAttribute (customStateDataAttribute); text.isNotEmpty())
            state.custom = parseBoundedJson (text);

    return state;
}
} // namespace vchorus::state_codec
