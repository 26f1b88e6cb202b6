// SPDX-License-Identifier: AGPL-3.0-or-later
// Prints the saved state of every program, one line each: the program's index, a tab,
// then the state blob in base64, as JUCE's LV2 wrapper stores and restores it. The LV2
// bundle's presets carry these, so a preset loads its own values and name whatever
// presets the folders hold when it is chosen.

#include "PluginProcessor.h"

#include <iostream>

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VChorusAudioProcessor processor;

    for (int index = 0; index < processor.getNumPrograms(); ++index)
    {
        processor.setCurrentProgram (index);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        std::cout << index << '\t' << state.toBase64Encoding() << '\n';
    }
    return 0;
}
