/*
 * Compares the HTML of a song's lyrics page and of its header with exact expected text. Songs come
 * from small catalogues built in memory, and display settings from node text; passing no settings
 * must give the same page as passing empty ones. The expected pages are put together from helpers
 * for the parts that repeat: the line-height block around a field, the rule between stacked fields
 * and the closing lines. The header tests load a new catalogue for each header and compare
 * recordings with the cells these render themselves.
 */
#include "catalogue/song_page.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "catalogue_fixture.h"

namespace {

std::unique_ptr<TXMLNode> Settings(const std::string& children) {
  return TXMLNode::CreateFromText("<VlmSetup>" + children + "</VlmSetup>");
}

// The default height is the one used when "line_h" is missing; cases that set "line_h" pass their
// own.
std::string Div(const std::string& text, const std::string& height = "1.1") {
  return "<div style=\"line-height:" + height + ";\">" + text + "</div>";
}

const std::string kRule = "<p><hr width=\"33%\" align=left></p>";

// What follows the fields on a page whose layout editor is closed. The wiki link appears only for
// a song with a path in "u"; an empty argument stands for a song without one.
std::string Tail(const std::string& wiki) {
  std::string tail;
  if (!wiki.empty()) {
    tail += "<p><a href=\"https://" + std::string(vlm::build::kWikiHost) + "/wiki/" + wiki +
            "\">View this song on Tunavik</a></p>\r\n";
  }
  return tail + "</font>\r\n<p><hr>\r\n<p><b><a href=\"cmd:layout=toggle\">Layout</a></b></p>";
}

// The two songs differ in what they lack: the first has each field and a wiki path, while the
// second has an empty "e" with text in "e2", no purport and no path.
class SongPageTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVmData> m_catalogue =
      CatalogueOf(SongText("n0001",
                           "<r>one\r\ntwo</r><n>native</n><e>[b]eng[/b]</e><o>para\r\n[p]more</o>"
                           "<u>Wiki_Path</u>") +
                  SongText("n0002", "<r>roman</r><e></e><e2>second</e2><n>native</n>"));
  // The references point into the catalogue, so they must be declared after it: members are
  // initialised in the order of their declaration.
  TVmSong& m_full = *m_catalogue->SongAt(0);
  TVmSong& m_plain = *m_catalogue->SongAt(1);
};

// The default order "rne-o" hides the purport, so "o" is absent although the song has one. A CR LF
// in the lyrics becomes "<br>" and LF, and "[b]" becomes a real tag.
TEST_F(SongPageTest, ShowsRomanNativeAndEnglishInOneRowByDefault) {
  const std::string expected =
      "<font size=\"+1\">\r\n"
      "<table cellspacing=0 cellpadding=20><tr valign=top>\r\n"
      "<td>" +
      Div("one<br>\ntwo") +
      "</td>\r\n"
      "<td>" +
      Div("native") +
      "</td>\r\n"
      "<td>" +
      Div("<b>eng</b>") +
      "</td>\r\n"
      "</tr></table>\r\n" +
      Tail("Wiki_Path");
  EXPECT_EQ(RenderLyrics(m_full, nullptr), expected);
  auto empty = Settings("");
  EXPECT_EQ(RenderLyrics(m_full, empty.get()), expected);
}

// The vertical default "reon-" shows all four fields, so the purport comes third, under its
// heading. A rule stands between two fields and never after the last.
TEST_F(SongPageTest, StacksFieldsWithRulesInVerticalStyle) {
  auto settings = Settings("<style>v</style>");
  EXPECT_EQ(RenderLyrics(m_full, settings.get()),
            "<font size=\"+1\">\r\n" + Div("one<br>\ntwo") + "\r\n" + kRule + "\r\n" +
                Div("<b>eng</b>") + "\r\n" + kRule + "\r\n<b>Purport:</b><p>" +
                Div("para\r\n<p>more") + "\r\n" + kRule + "\r\n" + Div("native") + "\r\n" +
                Tail("Wiki_Path"));
  // No purport, no wiki path: no heading, no extra rule, no link; "e2" stands in for "e".
  EXPECT_EQ(RenderLyrics(m_plain, settings.get()),
            "<font size=\"+1\">\r\n" + Div("roman") + "\r\n" + kRule + "\r\n" + Div("second") +
                "\r\n" + kRule + "\r\n" + Div("native") + "\r\n" + Tail(""));
}

// Sizes are clamped to -1 to 3, and text that is no number gives the default 1. An order that is
// present but invalid does not fall back to the same value as a missing one: horizontally "rneo",
// which lacks "-", gives "re-on", while a missing key gives "rne-o". The style is case-sensitive,
// so "V" leaves the page horizontal and "layout_v" unread.
TEST_F(SongPageTest, ReadsDisplaySettingsWithFallbacksAndClamps) {
  const struct {
    const char* Settings;
    const char* FontTag;
    const char* Height;
    const char* Order;
  } cases[] = {
      {"<FontDelta>7</FontDelta>", "+3", "1.1", "rne-o"},
      {"<FontDelta>-5</FontDelta><line_h>1</line_h>", "-1", "1.4", "rne-o"},
      {"<FontDelta>x</FontDelta><line_h>2</line_h>", "+1", "1.7", "rne-o"},
      {"<FontDelta>0</FontDelta><line_h>7</line_h>", "+0", "1.6", "rne-o"},
      {"<layout_h>rneo</layout_h>", "+1", "1.1", "re-on"},
      {"<layout_h />", "+1", "1.1", "re-on"},
      {"<layout_h>o-ren</layout_h><layout_v>rn</layout_v>", "+1", "1.1", "o-ren"},
      {"<style>v</style><layout_v>rn</layout_v>", "+1", "1.1", "reon-"},
      {"<style>V</style><layout_v>n-reo</layout_v>", "+1", "1.1", "rne-o"},
  };
  for (const auto& c : cases) {
    auto settings = Settings(c.Settings);
    const TDisplaySettings display = ReadDisplaySettings(settings.get());
    EXPECT_EQ(FontTag(display.FontDelta), std::string("<font size=\"") + c.FontTag + "\">")
        << c.Settings;
    EXPECT_EQ(display.LineHeightText(), c.Height) << c.Settings;
    EXPECT_EQ(display.LayoutOrder, c.Order) << c.Settings;
  }
}

// The stored "rneo" has no "-" and is replaced by "re-on", so only the Roman and English cells are
// drawn, both with the height 1.4 that "line_h" 1 selects.
TEST_F(SongPageTest, RendersOnlyTheShownFieldsOfAShortOrder) {
  auto settings = Settings("<layout_h>rneo</layout_h><line_h>1</line_h>");
  EXPECT_EQ(RenderLyrics(m_full, settings.get()),
            "<font size=\"+1\">\r\n<table cellspacing=0 cellpadding=20><tr valign=top>\r\n<td>" +
                Div("one<br>\ntwo", "1.4") + "</td>\r\n<td>" + Div("<b>eng</b>", "1.4") +
                "</td>\r\n</tr></table>\r\n" + Tail("Wiki_Path"));
}

// HTML reads a size without a sign as absolute, so zero needs its plus sign to stay relative.
TEST(FontTagTest, WritesThePlusSignFromZeroUp) {
  EXPECT_EQ(FontTag(1), "<font size=\"+1\">");
  EXPECT_EQ(FontTag(0), "<font size=\"+0\">");
  EXPECT_EQ(FontTag(-1), "<font size=\"-1\">");
}

class SongHeaderTest : public ::testing::Test {
 protected:
  // Replaces the catalogue of the previous call, which ends the life of its songs and recordings.
  std::string Header(const std::string& children) {
    m_catalogue = CatalogueOf(SongText("n0001", children));
    return RenderHeader(*m_catalogue->SongAt(0), nullptr);
  }
  // Reads the song of the latest Header call, so it must not be called before one. The index
  // counts all recordings in "mm", including those the header leaves out.
  std::string Cell(int index) { return m_catalogue->SongAt(0)->RecordingAt(index)->CellHtml(); }

  std::unique_ptr<TVmData> m_catalogue;
  const std::string m_top =
      "<font size=\"+1\">\r\n<table cellspacing=0 cellpadding=14><tr valign=top>\r\n";
};

// An empty "d" gives way to "d2", and "p2" serves where "p" is missing. The line for "i" and "i2"
// disappears when neither has text, and an empty "mm" counts as no recordings.
TEST_F(SongHeaderTest, ShowsHeaderTextsAndNoAudioWithoutRecordings) {
  EXPECT_EQ(Header("<d>Title</d><p>Group</p><i> Book </i><i2>two</i2>"),
            m_top +
                "<td><font size=2>Title<br>Group\r\n<br>Book  two\r\n</font></td>\r\n"
                "<td>No audio available</td>\r\n</tr></table>");
  EXPECT_EQ(Header("<d></d><d2>Second</d2><p2>Group two</p2><mm />"),
            m_top +
                "<td><font size=2>Second<br>Group two\r\n</font></td>\r\n"
                "<td>No audio available</td>\r\n</tr></table>");
}

// A song with Roman lyrics shows no "mf2" recording, but the others keep their numbers: "b.mp3" is
// still #2. The spacer cell stands only between two shown recordings.
TEST_F(SongHeaderTest, SkipsMf2RecordingsOfSongsWithRoman) {
  const std::string recordings = "<mm>" + RecordingText("mf2", "/audio/a.mp3") +
                                 RecordingText("mf", "/audio/b.mp3") +
                                 RecordingText("mf", "/audio/c.mp3") + "</mm>";
  const std::string withRoman = Header("<r>lyrics</r>" + recordings);
  EXPECT_EQ(withRoman, m_top + "<td><font size=2><br>\r\n</font></td>\r\n" + Cell(1) +
                           "\r\n<td>&nbsp;</td>\r\n" + Cell(2) + "\r\n</tr></table>");
  EXPECT_NE(Cell(1).find("#2 "), std::string::npos);  // numbered among all of "mm"

  const std::string withoutRoman = Header(recordings);
  EXPECT_NE(withoutRoman.find(Cell(0) + "\r\n<td>&nbsp;</td>\r\n" + Cell(1)), std::string::npos);

  // When the only recording is a skipped one, the row has no audio cell at all, not even "No audio
  // available", because "mm" is not empty.
  EXPECT_EQ(Header("<r>lyrics</r><mm>" + RecordingText("mf2", "/audio/a.mp3") + "</mm>"),
            m_top + "<td><font size=2><br>\r\n</font></td>\r\n</tr></table>");
}

}  // namespace
