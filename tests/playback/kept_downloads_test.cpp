// The file of the kept download queue: its text read back, and texts that are no such file or
// are damaged.
#include "playback/kept_downloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"

namespace {

TEST(KeptDownloadsTest, TheTextReadsBackItsEntries) {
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

TEST(KeptDownloadsTest, AForeignOrDamagedTextGivesNoEntriesAndSaysWhy) {
  const struct {
    std::string Text;
    std::string Problem;
  } cases[] = {
      {"", "the file is empty"},
      {"<vm V=2><songs></songs></vm>", "not a kept download queue"},
      {std::string("\x78\x01\x00\xff", 4), "not a kept download queue"},
      {"Velmora Player download queue 2\n1\t/a.mp3\n", "not a kept download queue"},
      {"Velmora Player download queue 1\n1\t/a.mp3\nabc\t/b.mp3\n", "line 3 names no recording"},
      {"Velmora Player download queue 1\n1 /a.mp3\n", "line 2 names no recording"},
      {"Velmora Player download queue 1\n0\t/a.mp3\n", "line 2 names no recording"},
      {"Velmora Player download queue 1\n1\t\n", "line 2 names no recording"},
  };
  for (const auto& c : cases) {
    const TKeptDownloadsRead read = ParseKeptDownloads(c.Text);
    EXPECT_EQ(read.Problem, c.Problem) << c.Text;
    EXPECT_TRUE(read.Entries.empty()) << c.Text;
  }
}

TEST(KeptDownloadsTest, AMissingFileIsAnEmptyQueue) {
  const TTempFolder folder;
  const TKeptDownloadsRead missing = ReadKeptDownloads(folder.Path());
  EXPECT_EQ(missing.Problem, "");
  EXPECT_TRUE(missing.Entries.empty());
  WriteBytes(KeptDownloadsFile(folder.Path()), "Velmora Player download queue 1\n7\t/x.mp3\n");
  EXPECT_EQ(ReadKeptDownloads(folder.Path()).Entries, (std::vector<TKeptDownload>{{7, "/x.mp3"}}));
}

}  // namespace
