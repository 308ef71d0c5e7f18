/*
 * Carries out the layout links and draws the editor that offers them. A command reads the current
 * settings afresh, works out the new value and writes it back as text under the settings root; all
 * but the toggle then save the file found by walking up the parents. Rendering works from settings
 * already read and changes nothing. The two sides are tied by the argument strings: a link drawn
 * here has to be one that the command side recognises.
 */
#include "catalogue/layout_editor.h"

#include <algorithm>
#include <utility>

#include "catalogue/song_page.h"
#include "nodestore/xml_file.h"

namespace {

// The editor's name of a field letter; empty for a letter that names no field.
std::string FieldName(char letter) {
  switch (letter) {
    case 'r':
      return "Roman original lyrics";
    case 'e':
      return "English translation";
    case 'o':
      return "Purport (English)";
    case 'n':
      return "Native (usually Bengali) script";
    default:
      return std::string();
  }
}

// Saves the file that holds the settings: the nearest file node among the root's ancestors.
void SaveSettingsFile(TXMLNode& settings) {
  // The walk begins at the settings node itself and stops at the first file; with no file above,
  // the change stays in memory only.
  for (TXMLNode* node = &settings; node != nullptr; node = node->Parent()) {
    if (auto* file = dynamic_cast<TXmlFile*>(node)) {
      file->Save();
      return;
    }
  }
}

void WriteSetting(TXMLNode& settings, const std::string& key, const std::string& value) {
  // The value is set before the save, so when the save throws the tree already holds the new
  // value.
  settings.ChildByPath(key)->SetText(value);
  SaveSettingsFile(settings);
}

// Applies a field argument (letter and ".up", ".dn", ".hide" or ".show") to the order.
// Returns whether the argument names a character of the order; changed tells whether it moved.
bool MoveField(std::string& order, const std::string& arg, bool& changed) {
  // An empty argument is turned away here because substr(1) below would throw on it.
  const std::size_t at = arg.empty() ? std::string::npos : order.find(arg[0]);
  if (at == std::string::npos) return false;
  const std::string action = arg.substr(1);
  const char letter = order[at];
  changed = true;
  // Moving swaps with the neighbour, even when that is the "-": "e.dn" on "rne-o" gives "rn-eo",
  // which hides the field.
  if (action == ".up" && at > 0) {
    std::swap(order[at - 1], order[at]);
  } else if (action == ".dn" && at + 1 < order.size()) {
    std::swap(order[at], order[at + 1]);
  } else if (action == ".hide") {
    // Appending first keeps the index at valid for the erase: hiding "n" in "rne-o" goes through
    // "rne-on" to "re-on".
    order.push_back(letter);
    order.erase(at, 1);
  } else if (const std::size_t dash = order.find('-');
             action == ".show" && dash != std::string::npos && dash < at) {
    // The letter lies after the dash, so erasing it leaves dash in place: showing "n" in "re-on"
    // gives "re-o", then "ren-o".
    order.erase(at, 1);
    order.insert(dash, 1, letter);
  } else {
    changed = false;
  }
  return true;
}

std::string Choice(bool current, const std::string& arg, const std::string& name) {
  if (current) return "<b>" + name + "</b>";
  return "<a href=\"cmd:layout=" + arg + "\">" + name + "</a>";
}

void AddFieldList(std::vector<std::string>& lines, const TDisplaySettings& display) {
  const bool vertical = display.Vertical;
  // The extra "-" makes sure the table gets closed and that order[i + 1] exists for every letter.
  const std::string order = display.LayoutOrder + "-";
  // The first "-" at index 2 or later means at least two shown fields; a single one gets no Hide
  // link.
  const bool severalShown = order.find('-') >= 2;
  lines.push_back("<p><table cellpadding=10 cellspacing=0 border=1>");
  if (!vertical) lines.push_back("<tr valign=top>");

  bool inHidden = false;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char letter = order[i];
    if (letter == '-') {
      // Only the first "-" closes the table; "reon-" becomes "reon--" here, and its second dash
      // adds nothing.
      if (!inHidden) lines.push_back(vertical ? "</table></p>" : "</tr></table></p>");
      inHidden = true;
      continue;
    }
    const std::string name = FieldName(letter);
    if (vertical && name.empty()) continue;
    const std::string link = std::string("<a href=\"cmd:layout=") + letter;
    const std::string separator = vertical ? " &middot; " : " <p>";
    if (inHidden) {
      lines.push_back("<li>" + name + " &middot; " + link + ".show\">Show</a>");
      continue;
    }
    std::string row = name;
    if (i > 0) row += separator + link + (vertical ? ".up\">Move up</a>" : ".up\">Move left</a>");
    // The last shown field has no link onwards, since that swap would carry it across the "-".
    if (order[i + 1] != '-') {
      row += separator + link + (vertical ? ".dn\">Move down</a>" : ".dn\">Move right</a>");
    }
    if (severalShown) row += separator + link + ".hide\">Hide</a>";
    lines.push_back(vertical ? "<tr><td><nobr>" + row + "</nobr></td></tr>"
                             : "<td>" + row + "</td>");
  }
}

}  // namespace

void SetFontDelta(TXMLNode& settings, int delta) {
  WriteSetting(settings, "FontDelta", std::to_string(std::clamp(delta, -1, 3)));
}

bool LayoutCommand(TXMLNode& settings, const std::string& arg) {
  const TDisplaySettings display = ReadDisplaySettings(&settings);
  // The word commands are tested before the field letters; an unknown one such as "font+9" still
  // counts as recognised but writes nothing.
  if (arg.starts_with("font")) {
    if (arg == "font+1") SetFontDelta(settings, display.FontDelta + 1);
    if (arg == "font-1") SetFontDelta(settings, display.FontDelta - 1);
    return true;
  }
  if (arg.starts_with("style")) {
    if (arg == "style-v" || arg == "style-h") {
      WriteSetting(settings, "style", arg == "style-v" ? "v" : "h");
    }
    return true;
  }
  if (arg.starts_with("line_h")) {
    // The last character is the value: "line_h.2" stores "2".
    WriteSetting(settings, "line_h", arg.substr(arg.size() - 1));
    return true;
  }
  if (arg.starts_with("toggle")) {
    // Kept with the next save of the settings file, not saved at once.
    settings.ChildByPath("ShowLayout")->SetBool(!display.ShowLayout);
    return true;
  }
  std::string order = display.LayoutOrder;
  bool changed = false;
  if (!MoveField(order, arg, changed)) return false;
  // Each style keeps its order under its own key, so a move in one leaves the other alone; a move
  // that changes nothing causes no save.
  if (changed) WriteSetting(settings, LayoutKey(display.Vertical), order);
  return true;
}

void RenderLayoutEditor(std::vector<std::string>& lines, const TDisplaySettings& display) {
  lines.push_back(std::string("<p><b><a href=\"cmd:layout=toggle\">") +
                  (display.ShowLayout ? "Close layout editor" : "Layout") + "</a></b></p>");
  if (!display.ShowLayout) return;

  const int delta = display.FontDelta;
  std::string size = "<p>Text size: ";
  // At -1 there is no smaller step, and at 3 no larger one, so the link is left out.
  if (delta >= 0) {
    size += "<a href=\"cmd:layout=font-1\">" + FontTag(delta - 1) + "Smaller</font></a> ";
  }
  if (delta < 3)
    size += "<a href=\"cmd:layout=font+1\">" + FontTag(delta + 1) + "Larger</font></a> ";
  lines.push_back(size + "</p>");

  lines.push_back(display.Vertical
                      ? "<p>Style: <a href=\"cmd:layout=style-h\">Horizontal</a> &middot; "
                        "<b>Vertical</b>"
                      : "<p>Style: <b>Horizontal</b> &middot; <a "
                        "href=\"cmd:layout=style-v\">Vertical</a>");

  // A stored height other than 0, 1 or 2 matches no choice, and all three appear as links.
  lines.push_back(
      "<p>Vertical line separation: " + Choice(display.LineHeight == 0, "line_h.0", "Compact") +
      " &middot; " + Choice(display.LineHeight == 1, "line_h.1", "Medium") + " &middot; " +
      Choice(display.LineHeight == 2, "line_h.2", "High") + "</p>");

  AddFieldList(lines, display);
  lines.push_back("<p>Note: Some fields, especially Purport, are not present in all songs.");
}
