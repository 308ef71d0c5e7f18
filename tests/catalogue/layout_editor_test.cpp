/*
 * Checks the layout editor from both sides: the HTML lines that RenderLayoutEditor builds from
 * display settings, and the changes that LayoutCommand makes to the settings node when one of the
 * editor's links is followed. Settings are built from node text, so each case starts from a known
 * state, and a missing key stands for its default. A field order is a string of field letters in
 * which those before "-" are shown and those after it are hidden. The last test goes through a
 * real settings file to see which commands save it.
 */
#include "catalogue/layout_editor.h"

#include <gtest/gtest.h>

#include "catalogue/song_page.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"

namespace {

// Only the root element is supplied here, so an empty argument gives settings in which every key
// is missing.
std::unique_ptr<TXMLNode> Settings(const std::string& children) {
  return TXMLNode::CreateFromText("<VlmSetup>" + children + "</VlmSetup>");
}

// Runs the same two steps as the page: the node is first read into display settings, with defaults
// and clamping applied there, and only the result is rendered. The tests below pick lines by
// index: 0 is the toggle link, 1 the text size, 2 the style, 3 the line separation, and the table
// starts at 4.
std::vector<std::string> Editor(const std::string& children) {
  auto settings = Settings(children);
  std::vector<std::string> lines;
  RenderLayoutEditor(lines, ReadDisplaySettings(settings.get()));
  return lines;
}

std::string Link(const std::string& arg, const std::string& text) {
  return "<a href=\"cmd:layout=" + arg + "\">" + text + "</a>";
}

// A missing ShowLayout counts as closed, and then the toggle link is the whole output.
TEST(LayoutEditorTest, ShowsOnlyItsLinkWhenClosed) {
  EXPECT_EQ(Editor(""), std::vector<std::string>{"<p><b>" + Link("toggle", "Layout") + "</b></p>"});
}

// With the default order "rne-o" the first shown field has no "Move left", the last shown one has
// no "Move right", and the hidden "o" is listed below the table with "Show". The size links
// preview their result: from the default of 1 they are drawn in +0 and +2.
TEST(LayoutEditorTest, ShowsTheDefaultHorizontalEditorWhenOpen) {
  const std::string p = " <p>";
  EXPECT_EQ(Editor("<ShowLayout>1</ShowLayout>"),
            (std::vector<std::string>{
                "<p><b>" + Link("toggle", "Close layout editor") + "</b></p>",
                "<p>Text size: " + Link("font-1", "<font size=\"+0\">Smaller</font>") + " " +
                    Link("font+1", "<font size=\"+2\">Larger</font>") + " </p>",
                "<p>Style: <b>Horizontal</b> &middot; " + Link("style-v", "Vertical"),
                "<p>Vertical line separation: <b>Compact</b> &middot; " +
                    Link("line_h.1", "Medium") + " &middot; " + Link("line_h.2", "High") + "</p>",
                "<p><table cellpadding=10 cellspacing=0 border=1>",
                "<tr valign=top>",
                "<td>Roman original lyrics" + p + Link("r.dn", "Move right") + p +
                    Link("r.hide", "Hide") + "</td>",
                "<td>Native (usually Bengali) script" + p + Link("n.up", "Move left") + p +
                    Link("n.dn", "Move right") + p + Link("n.hide", "Hide") + "</td>",
                "<td>English translation" + p + Link("e.up", "Move left") + p +
                    Link("e.hide", "Hide") + "</td>",
                "</tr></table></p>",
                "<li>Purport (English) &middot; " + Link("o.show", "Show"),
                "<p>Note: Some fields, especially Purport, are not present in all songs.",
            }));
}

// The order "re-on" puts "r" and "e" in the table, one row each, and lists "o" before "n" below
// it, so hidden fields keep their order too.
TEST(LayoutEditorTest, ShowsTheVerticalFieldListAsRows) {
  const std::vector<std::string> lines =
      Editor("<ShowLayout>1</ShowLayout><style>v</style><layout_v>re-on</layout_v>");
  const std::string dot = " &middot; ";
  EXPECT_EQ(lines[2], "<p>Style: " + Link("style-h", "Horizontal") + " &middot; <b>Vertical</b>");
  // The range leaves out the four lines before the table and the note at the end.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end() - 1),
            (std::vector<std::string>{
                "<p><table cellpadding=10 cellspacing=0 border=1>",
                "<tr><td><nobr>Roman original lyrics" + dot + Link("r.dn", "Move down") + dot +
                    Link("r.hide", "Hide") + "</nobr></td></tr>",
                "<tr><td><nobr>English translation" + dot + Link("e.up", "Move up") + dot +
                    Link("e.hide", "Hide") + "</nobr></td></tr>",
                "</table></p>",
                "<li>Purport (English)" + dot + Link("o.show", "Show"),
                "<li>Native (usually Bengali) script" + dot + Link("n.show", "Show"),
            }));
}

// The text size runs from -1 to 3, and at either end the link that would leave the range is
// missing.
TEST(LayoutEditorTest, OffersOnlyTheSizesAndLinksThatApply) {
  const std::string largest = Editor("<ShowLayout>1</ShowLayout><FontDelta>3</FontDelta>")[1];
  EXPECT_EQ(largest,
            "<p>Text size: " + Link("font-1", "<font size=\"+2\">Smaller</font>") + " </p>");
  const std::string smallest = Editor("<ShowLayout>1</ShowLayout><FontDelta>-1</FontDelta>")[1];
  EXPECT_EQ(smallest,
            "<p>Text size: " + Link("font+1", "<font size=\"+0\">Larger</font>") + " </p>");

  // A stored separation of 7 is none of the three choices, so no choice is bold and all three are
  // links.
  EXPECT_EQ(Editor("<ShowLayout>1</ShowLayout><line_h>7</line_h>")[3],
            "<p>Vertical line separation: " + Link("line_h.0", "Compact") + " &middot; " +
                Link("line_h.1", "Medium") + " &middot; " + Link("line_h.2", "High") + "</p>");

  // One field left: no Hide, no moves.
  EXPECT_EQ(Editor("<ShowLayout>1</ShowLayout><layout_h>e-orn</layout_h>")[6],
            "<td>English translation</td>");
}

// One run of LayoutCommand: the arguments are applied in order to the same settings, and
// afterwards one key is compared. Expecting a missing key is stricter than expecting its default,
// because it shows that the command wrote nothing.
struct TCommandCase {
  const char* Settings;
  std::vector<const char*> Args;
  bool Recognised;  // of the last argument
  const char* Key;
  const char* Value;  // nullptr: the key stays missing
};

// Orders start from the default "rne-o" unless a case sets one. Hiding moves the letter to the
// very end, so "r.hide" gives "ne-or" and a following "n.hide" gives "e-orn". Moving swaps
// neighbours, and "-" counts as one of them. A recognised argument may still change nothing; only
// an unknown field or an empty argument is reported as not recognised. The invalid order "bad" is
// first replaced by "re-on", which "o.show" turns into "reo-n".
TEST(LayoutCommandTest, AppliesEachArgument) {
  const TCommandCase cases[] = {
      {"", {"font+1"}, true, "FontDelta", "2"},
      {"<FontDelta>3</FontDelta>", {"font+1"}, true, "FontDelta", "3"},
      {"<FontDelta>7</FontDelta>", {"font-1"}, true, "FontDelta", "2"},
      {"<FontDelta>-1</FontDelta>", {"font-1"}, true, "FontDelta", "-1"},
      {"", {"fontX"}, true, "FontDelta", nullptr},
      {"", {"style-v"}, true, "style", "v"},
      {"<style>v</style>", {"style-h"}, true, "style", "h"},
      {"", {"style"}, true, "style", nullptr},
      {"", {"line_h.2"}, true, "line_h", "2"},
      {"", {"line_h.7"}, true, "line_h", "7"},
      {"", {"toggle"}, true, "ShowLayout", "1"},
      {"", {"toggle", "toggle"}, true, "ShowLayout", "0"},
      {"", {"o.show"}, true, "layout_h", "rneo-"},  // the shown field becomes the last shown
      {"", {"n.show"}, true, "layout_h", nullptr},  // already shown
      {"", {"n.up"}, true, "layout_h", "nre-o"},
      {"", {"r.up"}, true, "layout_h", nullptr},  // the first field cannot move up
      {"", {"n.dn"}, true, "layout_h", "ren-o"},
      {"", {"e.dn"}, true, "layout_h", "rn-eo"},  // the last shown one slips behind "-"
      {"", {"o.dn"}, true, "layout_h", nullptr},  // nothing after the last character
      {"", {"r.hide"}, true, "layout_h", "ne-or"},
      {"", {"r.hide", "n.hide"}, true, "layout_h", "e-orn"},
      {"", {"r.sideways"}, true, "layout_h", nullptr},
      {"", {"x.up"}, false, "layout_h", nullptr},
      {"", {""}, false, "layout_h", nullptr},
      {"", {"style-v", "n.up"}, true, "layout_v", "reno-"},
      {"", {"style-v", "n.up"}, true, "layout_h", nullptr},  // each style keeps its own order
      {"<style>v</style><layout_h>o-ren</layout_h>",
       {"style-h", "r.dn"},
       true,
       "layout_h",
       "o-ern"},
      {"<layout_h>bad</layout_h>", {"o.show"}, true, "layout_h", "reo-n"},
  };
  for (const TCommandCase& c : cases) {
    auto settings = Settings(c.Settings);
    bool recognised = false;
    // Each call overwrites the result, so only the last argument's recognition is checked.
    for (const char* arg : c.Args) recognised = LayoutCommand(*settings, arg);
    const std::string label = std::string(c.Settings) + " " + c.Args.back();
    EXPECT_EQ(recognised, c.Recognised) << label;
    if (c.Value == nullptr) {
      // ChildText would return its fallback for a missing key, so absence is tested on the node
      // itself.
      EXPECT_EQ(settings->FindChild(c.Key), nullptr) << label;
    } else {
      EXPECT_EQ(settings->ChildText(c.Key, "missing"), c.Value) << label;
    }
  }
}

// Toggling changes the settings in memory only; the file appears with the first command that
// saves.
TEST(LayoutCommandTest, SavesTheSettingsFileAtOnceExceptForToggle) {
  TTempFolder folder;
  TCompressedXmlFile setup("VlmSetup");
  setup.FileName = folder / "setup.db";
  LayoutCommand(setup, "toggle");
  EXPECT_FALSE(std::filesystem::exists(setup.FileName));

  LayoutCommand(setup, "line_h.1");
  // A second object reads the file back, so the values come from disk and not from the settings
  // still held in memory.
  TCompressedXmlFile reloaded;
  EXPECT_TRUE(reloaded.Open(setup.FileName).Ok());
  EXPECT_EQ(reloaded.ChildText("line_h"), "1");
  EXPECT_EQ(reloaded.ChildText("ShowLayout"), "1");  // stored with the next save
}

}  // namespace
