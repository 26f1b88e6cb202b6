// SPDX-License-Identifier: AGPL-3.0-or-later
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "CrashReport.h"

#include <cstdlib>

// JUCE objects (parameters, processors, hosted plug-ins) expect an initialised
// message manager, as they have inside a host. Every processor writes its factory
// presets in the user's data folder, so the run gets a home of its own, whose data
// folder is the default one below it: the tests never see or touch the real user's
// presets.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    vchorus::test::reportCrashes();

    const auto home = juce::File::createTempFile ("vchorus-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_DATA_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
