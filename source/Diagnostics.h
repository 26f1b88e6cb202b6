// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace vchorus
{
/** One line on standard error, flushed at once: the plug-in's only way of reporting
    what went wrong, since it has no log file and shows no error dialogs. */
inline void writeDiagnosticLine (const juce::String& text)
{
    std::cerr << text.toStdString() << '\n';
    std::cerr.flush();
}
} // namespace vchorus
