// The layout editor at the end of the lyrics pane and the "cmd:layout=" arguments that change
// the display settings. Both work on the settings root, so the settings file's class only
// passes itself.
#pragma once

#include <string>
#include <vector>

#include "catalogue/display_settings.h"

class TXMLNode;

// Applies one argument ("toggle", "font+1", "style-v", "line_h.2", "r.up", "o.show", ...) to
// the settings; returns true when it was recognised. Every change but "toggle" saves the
// nearest settings file at once. Throws when that save fails.
bool LayoutCommand(TXMLNode& settings, const std::string& arg);
// Sets the text size step, clamped to its range, and saves the nearest settings file at once.
// Throws when that save fails.
void SetFontDelta(TXMLNode& settings, int delta);
// Appends the editor block: its open or close link and, when open, the text size, style, line
// height and field list of the current style.
void RenderLayoutEditor(std::vector<std::string>& lines, const TDisplaySettings& display);
