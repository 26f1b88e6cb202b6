// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

namespace testing_helpers
{
/** Each test gets a fresh, empty folder standing in for a home folder, with the presets
    folder where the plug-in keeps it below a home: processors made with presetsFolder()
    keep their presets there, as real files that no other test and no real user sees. */
class TempHomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File presetsFolder() const { return home.getChildFile ("Library/V-Chorus/Presets"); }
    juce::File factoryFolder() const { return presetsFolder().getChildFile ("Factory"); }
    juce::File userFolder() const { return presetsFolder().getChildFile ("User"); }

    /** Every file below the home folder, as paths relative to it. */
    juce::StringArray filesUnderHome() const
    {
        juce::StringArray paths;
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            paths.add (entry.getFile().getRelativePathFrom (home));
        paths.sort (false);
        return paths;
    }

    juce::File home;
};

/** Captures what the code under test writes on standard error. */
struct StderrCapture
{
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    std::string take() { return ::testing::internal::GetCapturedStderr(); }
};
} // namespace testing_helpers
