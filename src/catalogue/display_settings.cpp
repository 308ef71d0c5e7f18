/*
 * Reads the display settings from the settings node into a plain struct, correcting the text size
 * step and the field order on the way, and turns the line height choice into its text only when
 * asked.
 */
#include "catalogue/display_settings.h"

#include <algorithm>

#include "nodestore/app_xml.h"

std::string TDisplaySettings::LineHeightText() const {
  switch (LineHeight) {
    case 0:
      return "1.1";
    case 1:
      return "1.4";
    case 2:
      return "1.7";
    default:
      return "1.6";
  }
}

std::string LayoutKey(bool vertical) {
  return vertical ? "layout_v" : "layout_h";
}

TDisplaySettings ReadDisplaySettings(TXMLNode* settings) {
  TDisplaySettings display;
  if (settings == nullptr) return display;
  // A stored 7 reads as 3, a missing value as 1.
  display.FontDelta = std::clamp(settings->ChildInt("FontDelta", 1), -1, 3);
  display.Vertical = settings->ChildText("style", "h") == "v";
  // A damaged order falls back to a fixed one, which is not the default of a missing one.
  if (display.Vertical) {
    display.LayoutOrder = settings->ChildText("layout_v", "reon-");
    // Only the length is checked, not the letters; a stored "re-o" has four characters and becomes
    // "reon-".
    if (display.LayoutOrder.size() != 5) display.LayoutOrder = "reon-";
  } else {
    display.LayoutOrder = settings->ChildText("layout_h", "rne-o");
    if (display.LayoutOrder.size() != 5) display.LayoutOrder = "re-on";
  }
  display.LineHeight = settings->ChildInt("line_h", 0);
  display.ShowLayout = settings->ChildBool("ShowLayout", false);
  return display;
}
