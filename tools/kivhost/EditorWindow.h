// kivhost's editor mode: the plug-in's editor opened in a top-level window
// of kivhost's own (on $DISPLAY), given its idle every 20 ms for a while as
// a host's UI thread would, optionally clicked at one point with the left
// button as a user would, and the window saved as a PNG picture before the
// editor closes.
#pragma once

#include "plugin/vst/VstInterface.h"

#include <optional>
#include <string>

namespace kivhost {

// Opens the editor (effEditGetRect for the size, effEditOpen with the
// window), pumps effEditIdle for seconds, writes the window's picture to
// screenshot (when not empty) and closes the editor. With a click, the left
// button is pressed and released at that point of the window halfway
// through. False with the reason in error: no display, no editor, or an
// editor that does not open.
struct EditorClick
{
    int x = 0;
    int y = 0;
};
bool RunEditor(AEffect* effect, double seconds, const std::string& screenshot,
               std::string& error, std::optional<EditorClick> click = std::nullopt);

} // namespace kivhost
