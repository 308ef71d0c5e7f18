// The file of the kept download queue: its text read back, texts that are no such file, and
// damaged lines.
#include "playback/kept_downloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"

namespace {

TEST(KeptDownloadsTest, TheTextReadsBackItsEntries) {
  // One plain path with a space and one full address with a percent escape: both have to come back
  // unchanged, neither encoded nor decoded on the way.
  const std::vector<TKeptDownload> entries = {{1, "/audio/One Song.mp3"},
                                              {4901, "http://other.test/a%20b.mp3"}};
  const TKeptDownloadsRead read = ParseKeptDownloads(KeptDownloadsText(entries));
  EXPECT_EQ(read.Problem, "");
  EXPECT_EQ(read.Entries, entries);
  // An address that would break its line is not written; CR LF line ends are read.
  EXPECT_EQ(ParseKeptDownloads(KeptDownloadsText({{2, "/a\nb.mp3"}})).Entries,
            std::vector<TKeptDownload>{});
  EXPECT_EQ(ParseKeptDownloads("Velmora Player download queue 1\r\n3\t/c.mp3\r\n").Entries,
            (std::vector<TKeptDownload>{{3, "/c.mp3"}}));
}

TEST(KeptDownloadsTest, AForeignTextGivesNoEntriesAndSaysWhy) {
  // The file with the zero byte is built with an explicit length of 4, since a plain literal would
  // end at that byte. The last text has a well-formed entry, but its first line carries another
  // version number, so the whole file is refused.
  const struct {
    std::string Text;
    std::string Problem;
  } cases[] = {
      {"", "the file is empty"},
      {"\n\r\n", "not a kept download queue"},
      {"<vm V=2><songs></songs></vm>", "not a kept download queue"},
      {std::string("\x78\x01\x00\xff", 4), "not a kept download queue"},
      {"Velmora Player download queue 2\n1\t/a.mp3\n", "not a kept download queue"},
  };
  for (const auto& c : cases) {
    const TKeptDownloadsRead read = ParseKeptDownloads(c.Text);
    EXPECT_EQ(read.Problem, c.Problem) << c.Text;
    // When the file as a whole is refused, the note is that same reason; bad lines are not
    // mentioned.
    EXPECT_EQ(KeptDownloadsNote(read), c.Problem) << c.Text;
    EXPECT_TRUE(read.Entries.empty()) << c.Text;
  }
}

// A damaged line costs that line alone; the lines around it are read.
TEST(KeptDownloadsTest, ALineThatNamesNoRecordingIsPassedOverAlone) {
  const std::string head = "Velmora Player download queue 1\n";
  const std::vector<TKeptDownload> both = {{1, "/a.mp3"}, {2, "/b.mp3"}};
  const struct {
    std::string Text;
    std::vector<TKeptDownload> Entries;
    std::vector<int> BadLines;
    std::string Note;
  } cases[] = {
      {head + "1\t/a.mp3\nabc\t/x.mp3\n2\t/b.mp3\n", both, {3}, "line 3 names no recording"},
      {head + "1 /x.mp3\n1\t/a.mp3\n2\t/b.mp3", both, {2}, "line 2 names no recording"},
      {head + "1\t/a.mp3\n0\t/x.mp3\n-4\t/x.mp3\n2\t/b.mp3\n",
       both,
       {3, 4},
       "lines 3 and 4 name no recording"},
      {head + "1\t\n1\t/a.mp3\n\n99999999999\t/x.mp3\n2\t/b.mp3\n",
       both,
       {2, 4, 5},
       "lines 2, 4 and 5 name no recording"},
      // Blank lines after the entries are no damage, with either line end.
      {head + "1\t/a.mp3\n2\t/b.mp3\n\n\n", both, {}, ""},
      {"Velmora Player download queue 1\r\n1\t/a.mp3\r\n2\t/b.mp3\r\n\r\n", both, {}, ""},
      {head + "\n", {}, {}, ""},
  };
  for (const auto& c : cases) {
    const TKeptDownloadsRead read = ParseKeptDownloads(c.Text);
    EXPECT_EQ(read.Problem, "") << c.Text;
    EXPECT_EQ(read.Entries, c.Entries) << c.Text;
    EXPECT_EQ(read.BadLines, c.BadLines) << c.Text;
    // The count is kept apart from the list because the list is capped; for these few lines the
    // two must agree.
    EXPECT_EQ(read.BadLineCount, static_cast<int>(c.BadLines.size())) << c.Text;
    EXPECT_EQ(KeptDownloadsNote(read), c.Note) << c.Text;
  }
}

TEST(KeptDownloadsTest, ManyBadLinesAreCountedAndTheFirstOnesNamed) {
  std::string text = "Velmora Player download queue 1\n";
  for (int i = 0; i < 100000; ++i) text += "x\n";
  text += "5\t/e.mp3\n";
  const TKeptDownloadsRead read = ParseKeptDownloads(text);
  EXPECT_EQ(read.Entries, (std::vector<TKeptDownload>{{5, "/e.mp3"}}));
  EXPECT_EQ(read.BadLineCount, 100000);
  // Only the numbers are capped, not the count. The note names ten lines, 2 to 11, and gives the
  // rest as 100000 - 10 = 99990.
  EXPECT_EQ(read.BadLines.size(), kMaxListedBadLines);
  EXPECT_EQ(KeptDownloadsNote(read),
            "lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 and 99990 more name no recording");
}

TEST(KeptDownloadsTest, AFileAboveTheCapIsNotRead) {
  const TTempFolder folder;
  std::string text = KeptDownloadsText({{1, "/a.mp3"}});
  // The first line is a good entry and the second takes the file over the cap. No entries may come
  // back, not even the good one, so a large file is refused as a whole.
  text += "2\t/" + std::string(static_cast<std::size_t>(kMaxKeptDownloadsBytes), 'b') + "\n";
  WriteBytes(KeptDownloadsFile(folder.Path()), text);
  const TKeptDownloadsRead read = ReadKeptDownloads(folder.Path());
  EXPECT_EQ(read.Problem, "the file is larger than 8 MiB");
  EXPECT_TRUE(read.Entries.empty());

  // The writer keeps below the cap, so what it writes is read back.
  const std::string url = "/" + std::string(std::size_t{1} << 20, 'c');
  // Each entry takes 1048580 bytes: number, tab, slash, 1 MiB of letters and the line end. Eight
  // need 8388640, more than the 8388608 of the cap, so the writer stops after seven and drops the
  // other three.
  const std::vector<TKeptDownload> many(10, TKeptDownload{3, url});
  WriteBytes(KeptDownloadsFile(folder.Path()), KeptDownloadsText(many));
  EXPECT_EQ(ReadKeptDownloads(folder.Path()).Entries,
            std::vector<TKeptDownload>(many.begin(), many.begin() + 7));
}

TEST(KeptDownloadsTest, AMissingFileIsAnEmptyQueue) {
  const TTempFolder folder;
  const TKeptDownloadsRead missing = ReadKeptDownloads(folder.Path());
  // A missing file is no problem to report, unlike an empty one, which gives "the file is empty".
  EXPECT_EQ(missing.Problem, "");
  EXPECT_TRUE(missing.Entries.empty());
  WriteBytes(KeptDownloadsFile(folder.Path()), "Velmora Player download queue 1\n7\t/x.mp3\n");
  EXPECT_EQ(ReadKeptDownloads(folder.Path()).Entries, (std::vector<TKeptDownload>{{7, "/x.mp3"}}));
}

}  // namespace
