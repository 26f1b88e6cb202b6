// SPDX-License-Identifier: AGPL-3.0-or-later
// X's own headers, through JUCE's, in a file of their own: their macros (None, Status,
// Bool...) would clash with the rest of the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowVisibility.h"

namespace vchorus
{
bool isOnScreen (const juce::Component& component)
{
    if (! component.isShowing())
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) peer->getNativeHandle(), &attributes) != 0
           && attributes.map_state == IsViewable;
#else
    return true;
#endif
}
} // namespace vchorus
