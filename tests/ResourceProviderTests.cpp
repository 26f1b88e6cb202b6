// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/PluginEditor.h"
#include "PresetTestHelpers.h"

using namespace testing_helpers;

// Each path must come back with exactly the bytes of its file on disk and the listed MIME type;
// "/" and "/index.html" both serve index.html. The files live in two directories the build names:
// the plug-in's resources and JUCE's scripts.
TEST (ResourceProvider, ServesEveryPathWholeWithItsType)
{
    const juce::File resources (VCHORUS_RESOURCES_DIR), juceScripts (VCHORUS_JUCE_JAVASCRIPT_DIR);

    struct Case { const char* path; juce::File source; const char* mimeType; };
    const Case cases[] = {
        { "/", resources.getChildFile ("index.html"), "text/html" },
        { "/index.html", resources.getChildFile ("index.html"), "text/html" },
        { "/js/juce/index.js", juceScripts.getChildFile ("index.js"), "application/javascript" },
        { "/js/juce/check_native_interop.js", juceScripts.getChildFile ("check_native_interop.js"), "application/javascript" },
        { "/img/paper1.jpg", resources.getChildFile ("paper1.jpg"), "image/jpeg" },
        { "/img/insects.png", resources.getChildFile ("insects.png"), "image/png" },
        { "/modules/preset-manager.js", resources.getChildFile ("preset-manager.js"), "application/javascript" },
    };

    for (const auto& c : cases)
    {
        // A path that is served must print nothing to stderr; the capture collects it so the next
        // line can check.
        StderrCapture capture;
        const auto resource = VChorusAudioProcessorEditor::provideResource (c.path);
        EXPECT_EQ (capture.take(), "") << c.path;
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (resource->mimeType, c.mimeType) << c.path;

        juce::MemoryBlock expected;
        ASSERT_TRUE (c.source.loadFileAsData (expected)) << c.source.getFullPathName();
        // The sizes are asserted equal first, so the memcmp below never reads past the end of
        // either buffer.
        ASSERT_EQ (resource->data.size(), expected.getSize()) << c.path;
        EXPECT_EQ (std::memcmp (resource->data.data(), expected.getData(), expected.getSize()), 0) << c.path;
    }
}

// Matching is exact. A path without its leading slash, in another case, with a query string, a
// near-miss name, a bare folder, an empty path or one with a parent-directory step is never
// served. Each miss prints exactly one line, "Resource not found: " and the path.
TEST (ResourceProvider, AnythingElseIsNotFound)
{
    for (const auto* path : { "index.html", "/INDEX.HTML", "/index.html?v=2", "/modules/presetmanager_js", "/img/", "", "/../index.html" })
    {
        StderrCapture capture;
        EXPECT_FALSE (VChorusAudioProcessorEditor::provideResource (path).has_value()) << path;
        EXPECT_EQ (capture.take(), "Resource not found: " + std::string (path) + "\n");
    }
}
