// The display settings of the song page, children of the settings root: text size, style,
// field order of each style, line height and whether the layout editor is open.
#pragma once

#include <string>

class TXMLNode;

struct TDisplaySettings {
  int FontDelta = 1;  // -1 .. 3
  bool Vertical = false;
  // The field letters of the current style: shown ones before the first "-", hidden after.
  std::string LayoutOrder = "rne-o";
  int LineHeight = 0;  // 0 compact, 1 medium, 2 high; other values are kept as stored
  bool ShowLayout = false;

  // "1.1", "1.4" or "1.7" for the three choices, "1.6" for any other value.
  std::string LineHeightText() const;
};

// Reads the settings with their defaults and clamps; a null root gives the defaults.
TDisplaySettings ReadDisplaySettings(TXMLNode* settings);
// The key of the current style's field order: "layout_v" or "layout_h".
std::string LayoutKey(bool vertical);
