// SPDX-License-Identifier: AGPL-3.0-or-later
// Prints the saved state of every program, one line each: the program's index, a tab,
// the state blob in base64, as JUCE's LV2 wrapper stores and restores it, a tab, and the
// program's parameter values as "id=value" pairs. The LV2 bundle's presets carry both, so
// a preset loads its own values and name whatever presets the folders hold when it is
// chosen, and the host sets its control ports to the same values.

#include "Parameters.h"
#include "PluginProcessor.h"

#include <iostream>

namespace
{
// Hosts read a preset's port values as floats only when they are written as decimals:
// "4" would be an integer, which Qtractor and older Ardours drop.
juce::String asDecimal (float value)
{
    auto text = juce::String (value, 6).trimCharactersAtEnd ("0");
    return text.endsWithChar ('.') ? text + "0" : text;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VChorusAudioProcessor processor;

    for (int index = 0; index < processor.getNumPrograms(); ++index)
    {
        processor.setCurrentProgram (index);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        std::cout << index << '\t' << state.toBase64Encoding() << '\t';

        for (const auto& definition : vchorus::parameterTable)
        {
            const auto* parameter = processor.parameters.getParameter (definition.id);
            std::cout << (&definition == vchorus::parameterTable.data() ? "" : " ") << definition.id << '='
                      << asDecimal (parameter->convertFrom0to1 (parameter->getValue()));
        }
        std::cout << '\n';
    }
    return 0;
}
