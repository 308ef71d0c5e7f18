// A song's fields as verses, and timed lines matched to the song's lines.
#include "catalogue/song_verses.h"

#include <gtest/gtest.h>

#include "catalogue/vm_song.h"
#include "catalogue_fixture.h"

namespace {

// The fields come out in the order asked for, without "o", which this song lacks, and "n2" serves
// as the native text. Several blank lines in a row separate verses just once, a line end after the
// last line adds no verse, and blanks at line ends are dropped. Formatting tags go, but "[1]"
// stays as text.
TEST(SongVersesTest, TheFieldsOfASongGiveTheirVersesSideBySide) {
  const auto catalogue = CatalogueOf(SongText(
      "n0001",
      "<r>Jaya!\r\nJaya gopa-kumāra,  \r\n\r\n\r\nmuralī bāje dūre,\r\n</r>"
      "<n2>জয়!\r\nজয় গোপকুমার,\r\n\r\nমুরলী বাজে দূরে,</n2>"
      "<e>[b]Glory![/b]\r\nGlory to [i]the cowherd[/i] boy [1]\r\n\r\nHis flute sounds</e>"));
  TVmSong& song = *catalogue->FindSong("n0001");
  const TSongVerses shown = ShownVerses(song, "enro");
  EXPECT_EQ(shown.Fields, "enr");
  ASSERT_EQ(shown.Count(), 2u);
  // The first index is the field's place in Fields, the second the verse.
  EXPECT_EQ(shown.Verses[0][0], (TVerse{"Glory!", "Glory to the cowherd boy [1]"}));
  EXPECT_EQ(shown.Verses[1][1], TVerse{"মুরলী বাজে দূরে,"});
  EXPECT_EQ(shown.Verses[2][0], (TVerse{"Jaya!", "Jaya gopa-kumāra,"}));
  EXPECT_EQ(TimedSongLines(song),
            (std::vector<std::string>{"Jaya!", "Jaya gopa-kumāra,", "muralī bāje dūre,"}));
  // Song lines count from 0 across verses without the blank lines: 0 and 1 are in the first verse,
  // 2 is in the second, and 3 is past the end.
  EXPECT_EQ(VerseOfSongLine(song, 1), 0);
  EXPECT_EQ(VerseOfSongLine(song, 2), 1);
  EXPECT_EQ(VerseOfSongLine(song, 3), -1);
}

// Verses can stand side by side only if the fields have equally many. With two against one, the
// first letter of the request decides which field remains.
TEST(SongVersesTest, FieldsOfUnequalVerseCountsShowOnlyTheFirstChosen) {
  const auto catalogue =
      CatalogueOf(SongText("n0002", "<r>one\r\n\r\ntwo</r><e>only one verse</e>"));
  TVmSong& song = *catalogue->FindSong("n0002");
  const TSongVerses english = ShownVerses(song, "ern");
  EXPECT_EQ(english.Fields, "e");
  EXPECT_EQ(english.Count(), 1u);
  const TSongVerses roman = ShownVerses(song, "re");
  EXPECT_EQ(roman.Fields, "r");
  EXPECT_EQ(roman.Count(), 2u);
  EXPECT_EQ(ShownVerses(song, "n").Count(), 0u);
}

// The search for a line goes on after the last match and starts again from the top at the end. A
// repeated chorus thus matches 1, then 3, then 1 again. A line without a match gives -1 and leaves
// the position alone, and case and outer blanks do not count.
TEST(SongVersesTest, TimedLinesMatchTheSongsLinesInOrder) {
  const std::vector<std::string> song = {"Hari bol", "chorus line", "second verse", "chorus line"};
  struct TCase {
    std::vector<std::string> Timed;
    std::vector<int> Matches;
  };
  const TCase cases[] = {
      {{"Hari bol", "chorus line", "second verse", "chorus line"}, {0, 1, 2, 3}},
      {{" hari BOL ", "an ad-lib", "chorus line", "chorus line"}, {0, -1, 1, 3}},
      {{"second verse", "Hari bol"}, {2, 0}},
      {{"", "chorus line", "chorus line", "chorus line"}, {-1, 1, 3, 1}},
  };
  for (const TCase& test : cases) EXPECT_EQ(MatchSongLines(song, test.Timed), test.Matches);
}

TEST(SongVersesTest, LinesMatchHoweverTheirAccentsAndPunctuationAreWritten) {
  // The catalogue writes accents as a letter and a combining mark; another program's file as one
  // character.
  const std::vector<std::string> song = {"s\u0301ri\u0304 mukunda ma\u0304li\u0304,", "জয় গোপকুমার,",
                                         "তার চরণতল।"};
  const std::vector<std::string> timed = {"Śrī Mukunda Mālī", "জয় গোপকুমার", "তার চরণতল",
                                          "śrī mukunda mālā"};
  // The last timed line differs from the first song line only in its final vowel, and that is
  // enough for no match.
  EXPECT_EQ(MatchSongLines(song, timed), (std::vector<int>{0, 1, 2, -1}));
}

TEST(SongVersesTest, TheSungLineIsMarkedWhereItStandsAndNothingElseChanges) {
  const std::string page =
      "<td>Hari bol<br>\r\nchorus &amp; all<br>\r\nverse<br>\r\nchorus &amp; all</td>";
  const std::vector<std::string> lines = {"Hari bol", "chorus & all", "verse", "chorus & all"};
  EXPECT_EQ(MarkSungLine(page, lines, 3),
            "<td>Hari bol<br>\r\nchorus &amp; all<br>\r\nverse<br>\r\n<span "
            "style=\"background-color:#FFE7A0;\">chorus &amp; all</span></td>");
  // Position 4 is right behind "<td>", so the mark starts inside the cell.
  EXPECT_EQ(MarkSungLine(page, lines, 0).find("<span style=\"background-color:#FFE7A0;\">Hari bol"),
            4u);
  // -1, the value for no current line, and an index past the end both leave the page as it was.
  for (const int line : {-1, 4}) EXPECT_EQ(MarkSungLine(page, lines, line), page);
  EXPECT_EQ(MarkSungLine(page, {"Hari bol", "not on the page"}, 1), page);
}

}  // namespace
