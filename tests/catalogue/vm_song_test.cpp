/*
 * Checks how songs parsed from node text answer for themselves: titles cut from the lyrics,
 * numbers taken from tags, media folders, node classes and lookups. Node text goes through
 * CatalogueOf, and the songs are then asked by index; the folder test instead makes bare songs
 * from a tag. Nothing is shared between tests, and the song pointers are used while their
 * catalogue lives.
 */
#include "catalogue/vm_song.h"

#include <gtest/gtest.h>

#include "catalogue/vm_media.h"
#include "catalogue_fixture.h"

namespace {

struct TTitleCase {
  const char* Roman;
  const char* Roman2;
  const char* Title;
};

// A CR at the 6th character, as after "Short", makes the first line too short, so the second is
// joined with a slash. Without a CR the first tab or line feed gives the slash, a later one a
// blank, and double blanks shrink to one. An empty Roman falls back to Roman2.
TEST(SongTitleTest, TakesTheFirstLineAndJoinsAShortOne) {
  const TTitleCase cases[] = {
      {"Short\r\nThe second line\r\nThe third line", "", "Short / The second line"},
      {"A first line long enough\r\nsecond", "", "A first line long enough"},
      {"no carriage return\nsecond\nthird", "", "no carriage return / second third"},
      {"", "From the second\r\nRoman text", "From the second"},
      {"tab\there  and  blanks", "", "tab / here and blanks"},
      {"", "", ""},
  };
  for (const TTitleCase& c : cases) {
    auto catalogue = CatalogueOf(
        SongText("n0001", std::string("<r>") + c.Roman + "</r><r2>" + c.Roman2 + "</r2>"));
    EXPECT_EQ(catalogue->SongAt(0)->TitleUtf8(), c.Title) << c.Roman;
  }
}

TEST(SongTitleTest, CountsCharactersNotBytes) {
  // Five two-byte characters: the CR is the 6th character (byte 11), so the line is joined.
  auto catalogue = CatalogueOf(SongText(
      "n0001", "<r>\xC4\x81\xC4\x81\xC4\x81\xC4\x81\xC4\x81\r\nthe next line\r\nlast</r>"));
  EXPECT_EQ(catalogue->SongAt(0)->Title(), u"\u0101\u0101\u0101\u0101\u0101 / the next line");
}

TEST(SongTest, ReadsNumberAndRomanPresence) {
  auto catalogue = CatalogueOf(SongText("n0042", "<r>text</r>") + SongText("n0043", "<r />"));
  EXPECT_EQ(catalogue->SongAt(0)->Number(), 42);
  EXPECT_EQ(catalogue->SongAt(0)->Digits(), "0042");
  EXPECT_TRUE(catalogue->SongAt(0)->HasRoman());
  EXPECT_FALSE(catalogue->SongAt(1)->HasRoman());
}

// The current name is the hundred that holds the number: 100 still belongs to 0001-0100, and 101
// opens the next. The last group is longer and runs to 5018. The legacy name is the last two
// digits, so 123 gives 23 and 5000 gives 00.
TEST(SongMediaFolderTest, GroupsSongsByHundredsWithTheLastGroupToTheEnd) {
  const struct {
    int Number;
    const char* Current;
    const char* Legacy;
  } cases[] = {
      {1, "0001-0100", "01"},    {100, "0001-0100", "00"},  {101, "0101-0200", "01"},
      {123, "0101-0200", "23"},  {4900, "4801-4900", "00"}, {4901, "4901-5018", "01"},
      {4999, "4901-5018", "99"}, {5000, "4901-5018", "00"}, {5018, "4901-5018", "18"},
  };
  for (const auto& c : cases) {
    TVmSong song(SongTag(c.Number));
    EXPECT_EQ(song.MediaFolderName(TMediaLayout::mlCurrent), c.Current) << c.Number;
    EXPECT_EQ(song.MediaFolderName(TMediaLayout::mlLegacy), c.Legacy) << c.Number;
  }
}

TEST(CatalogueFactoryTest, MakesSongsAndRecordingsByTag) {
  auto catalogue =
      CatalogueOf(SongText("n0001", "<n>native</n><mm>" + RecordingText("mf", "/a/one.mp3") +
                                        RecordingText("mf2", "/a/two.mp3") + "<x /></mm>") +
                  "<notes />");
  TVmSong* song = catalogue->SongAt(0);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(dynamic_cast<TVmSong*>(song->FindChild("n")), nullptr);
  EXPECT_NE(song->RecordingAt(0), nullptr);
  EXPECT_NE(song->RecordingAt(1), nullptr);
  // The third child of the list exists but is no recording, so its index gives null, not a node of
  // the wrong class.
  EXPECT_EQ(song->RecordingAt(2), nullptr);
  EXPECT_EQ(catalogue->SongAt(1), nullptr);  // "notes" is not a song

  const struct {
    std::string Tag;
    bool Song;
  } tags[] = {{"n0001", true},
              {"n1", true},
              {"n", false},
              {"n12a", false},
              {"m0001", false},
              {"n" + std::string(40, '0') + "x", true},  // only characters 2 to 41 count
              {"n" + std::string(39, '0') + "x", false}};
  for (const auto& t : tags) EXPECT_EQ(IsSongTag(t.Tag), t.Song) << t.Tag;
}

TEST(CatalogueLookupTest, FindsSongsByTagIndexAndNumberWithoutCreating) {
  // The tag n0007 occurs twice; a lookup by tag must give the first.
  auto catalogue = CatalogueOf(SongText("n0007", "<r>a</r>") + SongText("n0009", "<r>b</r>") +
                               SongText("n0007", "<r>c</r>"));
  EXPECT_EQ(catalogue->SongCount(), 3);
  EXPECT_EQ(catalogue->FindSong("n0007"), catalogue->SongAt(0));
  EXPECT_EQ(catalogue->FindSongByNumber(9), catalogue->SongAt(1));
  EXPECT_EQ(catalogue->FindSong("n0008"), nullptr);
  EXPECT_EQ(catalogue->FindSongByNumber(0), nullptr);
  EXPECT_EQ(catalogue->SongAt(-1), nullptr);
  EXPECT_EQ(catalogue->SongAt(3), nullptr);
  // Still three: the missed lookups above must not have added a node.
  EXPECT_EQ(catalogue->SongCount(), 3);

  // With no songs list at all, a lookup gives null and leaves the list unmade.
  TVmData empty;
  EXPECT_EQ(empty.FindSong("n0001"), nullptr);
  EXPECT_EQ(empty.FindChild("songs"), nullptr);
}

}  // namespace
