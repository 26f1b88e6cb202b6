// SPDX-License-Identifier: AGPL-3.0-or-later
// The state blob a host hands back from a project file: arbitrary bytes into
// setStateInformation. Whatever it restores, the parameters stay in range, the audio
// stays finite, and saving then restoring what was saved changes nothing.
//
// The seeds in corpus/state are real blobs from getStateInformation; to make them again:
//   VCHORUS_FUZZ_WRITE_SEEDS=fuzz/corpus/state <build>/fuzz/FuzzState -runs=0
#include "FuzzSupport.h"

namespace
{
juce::MemoryBlock stateOf (VChorusAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    VChorusAudioProcessor processor;
    folder.getChildFile ("default.bin").replaceWithData (stateOf (processor).getData(), stateOf (processor).getSize());

    processor.presetManager.loadPreset ("Ensemble");
    folder.getChildFile ("ensemble.bin").replaceWithData (stateOf (processor).getData(), stateOf (processor).getSize());

    processor.presetManager.currentPresetName = juce::CharPointer_UTF8 ("Kl\xc3\xa4ng & <\"Sp\xc3\xa4t\">");
    folder.getChildFile ("escaped-name.bin").replaceWithData (stateOf (processor).getData(), stateOf (processor).getSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& environment = vchorus_fuzz::Environment::instance();
    static auto* processor = []
    {
        if (const auto* seeds = std::getenv ("VCHORUS_FUZZ_WRITE_SEEDS"))
            writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (seeds));

        return vchorus_fuzz::newPreparedProcessor();
    }();
    static const auto freshState = stateOf (*processor);
    juce::ignoreUnused (environment);

    // Each input starts from the same state, so a crash reproduces from its input alone.
    processor->setStateInformation (freshState.getData(), (int) freshState.getSize());
    processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    vchorus_fuzz::checkSoundAfter (*processor);

    const auto saved = stateOf (*processor);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto savedAgain = stateOf (*processor);
    if (savedAgain != saved)
    {
        std::fprintf (stderr, "saved:       %s\nsaved again: %s\n", static_cast<const char*> (saved.getData()) + 8,
                      static_cast<const char*> (savedAgain.getData()) + 8);
        vchorus_fuzz::fail ("a saved state does not restore to itself");
    }
    return 0;
}
