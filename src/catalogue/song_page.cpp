/*
 * Builds the HTML of a song's two panes. RenderHeader puts the header texts and the recordings
 * into one table row. RenderLyrics walks the letters of the layout order, lets RenderField append
 * each field to the shared list of lines, and ends with the layout editor. Both read the display
 * settings from the settings node on each call, so a changed setting shows in the next rendering.
 */
#include "catalogue/song_page.h"

#include <algorithm>

#include "build_settings.h"
#include "catalogue/layout_editor.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "util/codecs.h"
#include "util/text_utils.h"

namespace {

// The text of a child, or of its fallback child when the first is empty.
std::string TextOr(TVmSong& song, const std::string& tag, const std::string& fallback) {
  std::string text = song.ChildText(tag);
  return text.empty() ? song.ChildText(fallback) : text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // replaced again. from must not be empty, as it would match at every position.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string FontTag(int delta) {
  // std::to_string writes only a minus. The plus has to be added because HTML reads size="2" as a
  // fixed size and "+2" as a step from the base size.
  return "<font size=\"" + std::string(delta >= 0 ? "+" : "") + std::to_string(delta) + "\">";
}

std::string RenderHeader(TVmSong& song, TXMLNode* settings) {
  const TDisplaySettings display = ReadDisplaySettings(settings);
  std::vector<std::string> lines;
  lines.push_back(FontTag(display.FontDelta));
  lines.push_back("<table cellspacing=0 cellpadding=14><tr valign=top>");
  lines.push_back("<td><font size=2>" + TextOr(song, "d", "d2") + "<br>" + TextOr(song, "p", "p2"));
  const std::string third = Trim(song.ChildText("i") + " " + song.ChildText("i2"));
  if (!third.empty()) lines.push_back("<br>" + third);
  lines.push_back("</font></td>");

  // Looked up, not created: building a page changes nothing.
  const TXMLNode* recordings = song.FindChild("mm");
  if (recordings == nullptr || recordings->Count() == 0) {
    lines.push_back("<td>No audio available</td>");
  } else {
    bool first = true;
    for (TVmMedia* recording : song.ShownRecordings()) {
      if (!first) lines.push_back("<td>&nbsp;</td>");
      first = false;
      lines.push_back(recording->CellHtml());
    }
  }
  lines.push_back("</tr></table>");
  return JoinLines(lines);
}

void RenderField(TVmSong& song, char letter, const TDisplaySettings& display, int& shownCount,
                 std::vector<std::string>& lines) {
  const std::string tag(1, letter);
  const std::string value = TextOr(song, tag, tag + "2");
  if (value.empty()) return;

  std::string text =
      "<div style=\"line-height:" + display.LineHeightText() + ";\">" + value + "</div>";
  // Every square bracket of the value counts as markup: "[i]word[/i]" becomes "<i>word</i>".
  std::replace(text.begin(), text.end(), '[', '<');
  std::replace(text.begin(), text.end(), ']', '>');
  // A purport keeps its CRs: its paragraphs come from its own markup.
  if (letter == 'o') {
    text.insert(0, "<b>Purport:</b><p>");
  } else {
    // The break hangs on the CR: "a\r\nb" becomes "a<br>\nb", while a line ended by LF alone would
    // run on into the next.
    ReplaceAll(text, "\r", "<br>");
  }

  if (display.Vertical) {
    // An empty field has returned above, so a rule stands only between two shown fields. The table
    // style leaves shownCount alone.
    if (shownCount > 0) lines.push_back("<p><hr width=\"33%\" align=left></p>");
    lines.push_back(std::move(text));
    ++shownCount;
  } else {
    lines.push_back("<td>" + text + "</td>");
  }
}

std::string RenderLyrics(TVmSong& song, TXMLNode* settings) {
  const TDisplaySettings display = ReadDisplaySettings(settings);
  std::vector<std::string> lines;
  lines.push_back(FontTag(display.FontDelta));
  if (!display.Vertical) lines.push_back("<table cellspacing=0 cellpadding=20><tr valign=top>");

  int shownCount = 0;
  for (const char letter : display.LayoutOrder) {
    // Letters behind the "-" are hidden fields: "re-on" shows "r", then "e".
    if (letter == '-') break;
    RenderField(song, letter, display, shownCount, lines);
  }
  // Closed also after a hand-made order without "-".
  if (!display.Vertical) lines.push_back("</tr></table>");

  const std::string wiki = song.ChildText("u");
  if (!wiki.empty()) {
    lines.push_back("<p><a href=\"https://" + std::string(vlm::build::kWikiHost) + "/wiki/" + wiki +
                    "\">View this song on Tunavik</a></p>");
  }
  // Ends the size set by FontTag, so that the layout editor stands outside it.
  lines.push_back("</font>");
  lines.push_back("<p><hr>");
  RenderLayoutEditor(lines, display);
  return JoinLines(lines);
}
