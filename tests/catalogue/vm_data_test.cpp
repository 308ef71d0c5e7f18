/*
 * Checks a song catalogue held in memory: its record numbers, merging of song batches, search, row
 * texts and the list of recordings on disk. The tests build a catalogue from XML text, call it,
 * and read the result back through its songs and their child nodes. A merge changes the catalogue
 * in place and writes it to FileName when at least one song was taken. Search stores its keys on
 * the songs, so a merge has to make them invalid. The recordings on disk are looked up below
 * MediaRoot, which must be set first.
 */
#include "catalogue/vm_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/vm_media.h"
#include "catalogue_fixture.h"
#include "fakes/temp_folder.h"
#include "util/files.h"

namespace {

std::string Rn(int rn, const std::string& date = std::string()) {
  return "<rn>" + std::to_string(rn) + "</rn><date>" + date + "</date>";
}

// Two songs share the highest number 9, and the date comes from the one that stands first in the
// catalogue, n0003, not from the one with the lower tag. The text "x9" does not count as a number.
TEST(RecordNumberTest, FindsTheHighestNumberAndTheFirstSongsDate) {
  auto catalogue =
      CatalogueOf(SongText("n0005", Rn(7, "b")) + SongText("n0003", Rn(9, "first")) +
                  SongText("n0001", Rn(9, "second")) + SongText("n0002", "<rn>x9</rn>"));
  EXPECT_EQ(catalogue->MaxRecordNumber(), 9);
  EXPECT_EQ(catalogue->NewestRecordDate(), "first");

  // A record number of 0 counts as none, so the date "d" beside it is not returned.
  auto none = CatalogueOf(SongText("n0001", "<rn>0</rn><date>d</date>") + SongText("n0002", ""));
  EXPECT_EQ(none->MaxRecordNumber(), 0);
  EXPECT_EQ(none->NewestRecordDate(), "");
}

// The limit is compared with the record number and is exclusive: after 3, song 42 is left out
// because its record number is 3. The flag chooses between plain numbers ("120") and four digits
// ("0120").
TEST(RecordNumberTest, ListsSongsAfterANumberInAscendingOrder) {
  auto catalogue = CatalogueOf(SongText("n0120", Rn(5)) + SongText("n0042", Rn(3)) +
                               SongText("n4999", Rn(8)) + SongText("n0007", Rn(1)));
  EXPECT_EQ(catalogue->SongsAfter(0, true), "7\r\n42\r\n120\r\n4999\r\n");
  EXPECT_EQ(catalogue->SongsAfter(3, false), "0120\r\n4999\r\n");
  EXPECT_EQ(catalogue->SongsAfter(8, true), "");
}

// The "mm" children of the song as "tag:url:singer" texts.
std::vector<std::string> RecordingsOf(TVmSong& song) {
  // A song without "mm" gives an empty list. The ":attr" ending shows attributes left on a
  // recording, so an expected text without it also checks that they were removed.
  std::vector<std::string> list;
  TXMLNode* mm = song.FindChild("mm");
  for (int i = 0; mm != nullptr && i < mm->Count(); ++i) {
    TXMLNode* m = mm->Child(i);
    list.push_back(std::string(m->Tag) + ":" + m->ChildText("u") + ":" + m->ChildText("g") +
                   (m->AttributeCount() > 0 ? ":attr" : ""));
  }
  return list;
}

std::unique_ptr<TXMLNode> Batch(const std::string& songs) {
  return TXMLNode::CreateFromText("<batch>" + songs + "</batch>");
}

// The three old "mf" recordings give way to the two of the batch, while "mf2" stays but loses its
// "tm" attribute. The new recording with a singer ends up first although the batch lists it
// second.
TEST(MergeSongsTest, ReplacesMfRecordingsKeepsMf2AndNormalises) {
  auto catalogue = CatalogueOf(
      SongText("n0001", "<r>lyrics</r><mm>" + RecordingText("mf", "/audio/old-one.mp3", "P") +
                            "<mf2 tm=\"1\"><u>/audio/reading.mp3</u></mf2>" +
                            RecordingText("mf", "/audio/old-two.mp3") +
                            RecordingText("mf", "/audio/old-three.mp3") + "</mm>"));
  auto batch =
      Batch(SongText("n0001", "<mm>" + RecordingText("mf", "/audio/new-plain.mp3") +
                                  RecordingText("mf", "/audio/new-sung.mp3", "KD") + "</mm>"));
  EXPECT_EQ(catalogue->MergeSongs(*batch), 1);
  TVmSong* song = catalogue->FindSong("n0001");
  EXPECT_EQ(RecordingsOf(*song),
            (std::vector<std::string>{"mf:/audio/new-sung.mp3:KD",
                                      "mf2:/audio/reading.mp3:", "mf:/audio/new-plain.mp3:"}));
  EXPECT_NE(song->RecordingAt(2), nullptr);
}

TEST(MergeSongsTest, CleansRecordingsOfASongWithoutRoman) {
  // The empty "r" is what makes this a song without Roman lyrics. The singer "0" is kept as it
  // stands and does not bring its recording ahead of the plain twin.
  auto batch = Batch(SongText(
      "n0002", "<r></r><mm>" + RecordingText("mf", "/audio/same.mp3") +
                   RecordingText("mf", "/audio/same.mp3", "P") +
                   RecordingText("mf", "/images/cover.mp3", "P") + RecordingText("mf", "/a/b.mp3") +
                   RecordingText("mf", "/audio/twin.mp3") + RecordingText("mf", "/audio/twin.mp3") +
                   RecordingText("mf", "/audio/solo.mp3", "0") + "</mm>"));
  auto catalogue = CatalogueOf("");
  EXPECT_EQ(catalogue->MergeSongs(*batch), 1);
  // The sung twin moves in front and the later plain twin goes; of two plain twins the earlier
  // stays; "/images/" and too short addresses go; without Roman lyrics all are "mf2".
  EXPECT_EQ(RecordingsOf(*catalogue->SongAt(0)),
            (std::vector<std::string>{"mf2:/audio/same.mp3:P",
                                      "mf2:/audio/twin.mp3:", "mf2:/audio/solo.mp3:0"}));
}

// When both twins name a singer, the order decides and P stays. The tag remains "mf" because this
// song has Roman lyrics.
TEST(MergeSongsTest, RemovesTheLaterOfTwoSungTwins) {
  auto batch = Batch(SongText("n0003", "<r>x</r><mm>" + RecordingText("mf", "/audio/one.mp3", "P") +
                                           RecordingText("mf", "/audio/one.mp3", "KD") + "</mm>"));
  auto catalogue = CatalogueOf("");
  catalogue->MergeSongs(*batch);
  EXPECT_EQ(RecordingsOf(*catalogue->SongAt(0)), (std::vector<std::string>{"mf:/audio/one.mp3:P"}));
}

// Merging replaces the children that the batch brings and keeps the others, such as "n". Song
// n0005 shows that normalising also reaches old children: its "t2" becomes "m2" although the batch
// does not mention it.
TEST(MergeSongsTest, NormalisesTextsOfTheMergedSong) {
  auto catalogue = CatalogueOf(SongText("n0004", "<n>kept\r\nline</n><m2>old</m2>") +
                               SongText("n0005", "<t2>moved</t2>"));
  auto batch =
      Batch(SongText("n0004", std::string("<r>\xC3\xA1 \xC5\x9B \xE1\xB9\x8B\nline two</r>") +
                                  "<e>&#91;b&#93;Glory&#91;/b&#93; and &#91;i</e><t2>new</t2>") +
            SongText("n0005", "<e>a\nb\r\nc</e>"));
  EXPECT_EQ(catalogue->MergeSongs(*batch), 2);

  TVmSong* four = catalogue->FindSong("n0004");
  // Accented letters are split into a base letter and a combining mark, C3 A1 becoming "a" and CC
  // 81, and a lone LF becomes CR LF.
  EXPECT_EQ(four->ChildText("r"), "a\xCC\x81 s\xCC\x81 n\xCC\xAD\r\nline two");
  // Square brackets turn into angle brackets one by one, so the unclosed "[i" becomes "<i" as
  // well.
  EXPECT_EQ(four->ChildText("e"), "<b>Glory</b> and <i");
  EXPECT_EQ(four->ChildText("n"), "kept\r\nline");
  // "m2" already has a text here, so the "t2" of the batch is dropped instead of replacing it.
  EXPECT_EQ(four->FindChild("t2"), nullptr);
  EXPECT_EQ(four->ChildText("m2"), "old");

  TVmSong* five = catalogue->FindSong("n0005");
  EXPECT_EQ(five->ChildText("m2"), "moved");
  EXPECT_EQ(five->ChildText("e"), "a\nb\r\nc");  // holds a CR already: unchanged
}

// A valid tag here is "n" with four digits; tags with two or five digits or another word are
// passed over and not counted. A new song goes to the end, so n0001 follows n0009 and the songs
// are not sorted.
TEST(MergeSongsTest, AppendsNewSongsAndSkipsInvalidTags) {
  TTempFolder folder;
  auto catalogue = CatalogueOf(SongText("n0009", "<r>nine</r>"));
  // MergeSongs saves to this name by itself; the test reads the file back without any call to
  // save.
  catalogue->FileName = folder / "vm.db";
  auto batch = Batch(SongText("n0001", "<r>one</r>") + SongText("n01", "<r>x</r>") +
                     SongText("n00001", "<r>x</r>") + SongText("song", "<r>x</r>"));
  EXPECT_EQ(catalogue->MergeSongs(*batch), 1);
  EXPECT_EQ(catalogue->SongAt(1)->Tag, "n0001");
  EXPECT_EQ(catalogue->SongCount(), 2);

  TVmData reloaded;
  EXPECT_TRUE(reloaded.Open(folder / "vm.db").Ok());
  ASSERT_NE(reloaded.FindSong("n0001"), nullptr);
  EXPECT_EQ(reloaded.FindSong("n0001")->ChildText("r"), "one");
}

TEST(MergeSongsTest, SavesNothingWhenNoSongIsValid) {
  TTempFolder folder;
  auto catalogue = CatalogueOf(SongText("n0009", "<r>nine</r>"));
  catalogue->FileName = folder / "vm.db";
  auto batch = Batch(SongText("x0001", "<r>one</r>"));
  EXPECT_EQ(catalogue->MergeSongs(*batch), 0);
  EXPECT_FALSE(FileExists(folder / "vm.db"));
}

// A song that search can find by its Roman lyrics: their key must have 100 characters.
std::string SearchSong(const std::string& tag, const std::string& roman,
                       const std::string& english) {
  // The filler is 120 characters long and the same in each song, so only the given lyrics tell the
  // songs apart.
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "zu ";
  return SongText(tag, "<r>" + roman + "\r\n" + filler + "</r><e>" + english + "</e>");
}

// Keeps the order in which Search returns the songs, so comparing the tags also checks that order.
std::vector<std::string> Found(TVmData& catalogue, const std::string& text) {
  std::vector<std::string> tags;
  for (TVmSong* song : catalogue.Search(text)) tags.push_back(song->Tag);
  return tags;
}

using TTags = std::vector<std::string>;

class SearchTest : public ::testing::Test {
 protected:
  // Song n0020 is made without the filler on purpose: its short "r" and empty "e" force the search
  // to use "r2" and "e2".
  std::unique_ptr<TVmData> m_catalogue = CatalogueOf(
      SearchSong("n0007", "khela kare vane", "The Forest Paths") +
      SearchSong("n0012", "baba bolo", "bee") + SearchSong("n0013", "mukunda", "alpha") +
      SongText("n0020", "<r>short</r><r2>gopala nandana</r2><e></e><e2>second english</e2>") +
      SearchSong("n5018", "jaya", "last"));
};

// A text of digits alone is looked up as a song number of up to four digits. Hence "007" finds
// n0007 but "00007" does not, and a number too large for a 32-bit int finds nothing rather than
// failing.
TEST_F(SearchTest, FindsASongByNumber) {
  const struct {
    const char* Text;
    TTags Tags;
  } cases[] = {
      {"7", {"n0007"}}, {"0007", {"n0007"}}, {"007", {"n0007"}},  {"5018", {"n5018"}},
      {"00007", {}},    {"0", {}},           {"5019", {}},        {"8", {}},
      {"-7", {}},       {"-", {}},           {"99999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(*m_catalogue, c.Text), c.Tags) << c.Text;
}

// A space beside the digit makes " 7" a text and no longer a number. With no letters to search
// for, it lists the songs in catalogue order.
TEST_F(SearchTest, ListsEverySongForATextWithoutLetters) {
  const TTags all{"n0007", "n0012", "n0013", "n0020", "n5018"};
  for (const char* text : {"", " 7", "7 ", "!!!"})
    EXPECT_EQ(Found(*m_catalogue, text), all) << text;
}

// Search first compares sounds and English letters, and turns to consonants alone only when that
// finds nothing. In "12b" the digits are ignored, which leaves "b".
TEST_F(SearchTest, MatchesThePhoneticKeyOrTheEnglishLetters) {
  const struct {
    const char* Text;
    TTags Tags;
  } cases[] = {
      {"khela", {"n0007"}},
      {"KHELA", {"n0007"}},
      {"kela", {"n0007"}},
      {"bhava", {"n0012"}},  // "bh" and "v" sound like "b"
      {"forest paths", {"n0007"}},
      {"12b", {"n0007", "n0012"}},  // a text search: "B" in Roman keys, "b" in English
      {"nandana", {"n0020"}},       // Roman key from "r2" when the key of "r" is short
      {"second engl", {"n0020"}},   // English key from "e2" when "e" is empty
      {"kili", {"n0007"}},          // nothing sounds alike: consonants "KL" as in "KELA"
      {"aeiou", {}},                // only vowels: no consonant pass
      {"xylophone", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(*m_catalogue, c.Text), c.Tags) << c.Text;
}

// A catalogue large enough that the first search makes its keys on two cores finds what the
// keys of each song say, whichever core made them; encoded texts are read decoded.
TEST(SearchOnTwoCoresTest, FindsEverySongWhoseKeysMatch) {
  std::string songs;
  TTags mukunda;
  TTags forest;
  // Multiples of 3 get the Roman text and multiples of 5 the English one, so 15 has both. The
  // expected lists grow in number order, so results joined in the wrong order would fail too.
  for (int number = 1; number <= 1000; ++number) {
    const std::string tag = SongTag(number);
    const bool sung = number % 3 == 0;
    const bool seen = number % 5 == 0;
    songs += SearchSong(tag, sung ? "mukunda mala" : "jaya gopa",
                        seen ? "the forest paths" : "a quiet shore");
    if (sung) mukunda.push_back(tag);
    if (seen) forest.push_back(tag);
  }
  // Read without decoding, the "amp" of the entity would stand between the words and "roselily"
  // would not match.
  songs += SongText("n1001", "<r>nitya</r><e e=\"x\">rose&amp;lily</e>");
  auto catalogue = CatalogueOf(songs);

  EXPECT_EQ(Found(*catalogue, "mukunda"), mukunda);
  EXPECT_EQ(Found(*catalogue, "forest"), forest);
  EXPECT_EQ(Found(*catalogue, "roselily"), TTags{"n1001"});
  EXPECT_EQ(Found(*catalogue, "mukandi"), mukunda);  // by consonants, also on two cores
  EXPECT_EQ(Found(*catalogue, "xylophone"), TTags{});
}

// The first search leaves both keys on the song. After the merge they must be made again: an old
// key would still find n0013 by "mukunda" and miss "govinda".
TEST_F(SearchTest, KeepsKeysUntilAMergeChangesTheSong) {
  EXPECT_EQ(Found(*m_catalogue, "mukunda"), TTags{"n0013"});
  TVmSong* song = m_catalogue->FindSong("n0013");
  EXPECT_FALSE(song->RomanKey.empty());
  EXPECT_EQ(song->EnglishKey, "alpha");

  auto batch = Batch(SearchSong("n0013", "govinda", "omega"));
  m_catalogue->MergeSong(*batch->Child(0));
  EXPECT_EQ(Found(*m_catalogue, "mukunda"), TTags{});
  EXPECT_EQ(Found(*m_catalogue, "govinda"), TTags{"n0013"});
}

// The first two lines of the lyrics are joined with a slash and the third is left out.
TEST(SongRowTextTest, JoinsDigitsAndTitle) {
  auto catalogue = CatalogueOf(SongText("n0042", "<r>Short\r\nsecond line here\r\nthird</r>"));
  EXPECT_EQ(SongRowText(*catalogue->SongAt(0)), "0042 Short / second line here");
}

TEST(DownloadedRecordingsTest, ListsRecordingsOnDiskLinkedToTheirSongs) {
  TTempFolder media;
  // Nothing is written for a.mp3, so the first song contributes only its second recording.
  auto catalogue =
      CatalogueOf(SongText("n0001", "<mm>" + RecordingText("mf", "/audio/a.mp3") +
                                        RecordingText("mf", "/audio/b.mp3") + "</mm>") +
                  SongText("n0123", "<mm>" + RecordingText("mf2", "/audio/c.mp3") + "</mm>"));
  catalogue->MediaRoot = media.Path();
  // The folders must exist before the files, since a stream does not create them. Song 123 belongs
  // to the group 0101-0200, and its legacy folder is named by its last two digits, 23.
  ForceFolders(media / "0001-0100");
  ForceFolders(media / "23");
  std::ofstream(media / "0001-0100" / "0001_b.mp3") << "x";
  std::ofstream(media / "23" / "0123_c.mp3") << "x";  // legacy folder: copied forward

  const std::vector<TVmMedia*> list = catalogue->DownloadedRecordings();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], catalogue->SongAt(0)->RecordingAt(1));
  EXPECT_EQ(list[0]->Link(), catalogue->SongAt(0));
  EXPECT_EQ(list[1]->Link(), catalogue->SongAt(1));
  EXPECT_TRUE(FileExists(media / "0101-0200" / "0123_c.mp3"));
}

}  // namespace
