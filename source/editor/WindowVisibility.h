// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vchorus
{
/** Whether a component can be seen: shown in a window that is on the screen. A host that
    hides a plug-in window without closing it, a minimised window, one on another
    workspace: on Linux such a window is only unmapped, which X tells its owner alone,
    so the window's map state is asked for as well as isShowing(). */
bool isOnScreen (const juce::Component& component);
} // namespace vchorus
