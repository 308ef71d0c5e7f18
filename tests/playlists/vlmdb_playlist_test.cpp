// vlmdb playlist, run as a program on the sample collection.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace {

// Runs the real program against files in a temporary folder of its own for each test. SetUp turns
// the sample text into the database but makes no settings file, so the first run of a test begins
// without one.
class VlmdbPlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TCompressedXmlFile sample;
    const TLoadResult loaded = sample.Open(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt");
    ASSERT_TRUE(loaded.Ok()) << loaded.Message;
    sample.SaveAs(m_db, true);
  }

  // vlmdb playlist SETUP DB --media DIR and the arguments.
  TProgramRun Run(const std::vector<std::string>& args, const std::string& media = "media") {
    std::vector<std::string> all = {"playlist", m_setup.string(), m_db.string(), "--media",
                                    (m_folder / media).string()};
    // The verb and its arguments come after --media, which is therefore present in every call made
    // through this helper.
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(VLMDB_PATH, all);
  }
  // Song 1's recording on disk in the media folder: the first (P) or the second (KD).
  std::filesystem::path PutOnDisk(bool second, const std::string& media = "media") {
    const std::filesystem::path file =
        m_folder / media / "0001-0100" /
        (second ? "0001_forest_paths_(kd).mp3" : "0001_forest_paths.mp3");
    ForceFolders(file.parent_path());
    WriteBytes(file, "audio");
    return file;
  }
  // Reads the file through the node store and returns its text for searching. EXPECT is used
  // because an ASSERT cannot return from a function that gives a value.
  std::string SavedSetup() const {
    TCompressedXmlFile setup;
    EXPECT_TRUE(setup.Open(m_setup).Ok());
    return setup.AsText("\t");
  }

  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in order of declaration.
  TTempFolder m_folder;
  std::filesystem::path m_db = m_folder / "vm.db";
  std::filesystem::path m_setup = m_folder / "setup.db";
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(VlmdbPlaylistTest, EveryVerbWorksOnTheSettingsFileAsThePaneDoes) {
  // The title is trimmed, as the heading and the exported list show later.
  TProgramRun run = Run({"new", " Evening "});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "2\n");  // after the Favorites that every start makes

  run = Run({"add", "2", "1"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Has(run.Err, "not on disk")) << run.Err;
  PutOnDisk(false);
  const std::filesystem::path second = PutOnDisk(true);
  // The arguments are playlist, song and recording, counted from 1. Without the last one the first
  // recording is taken, which is why adding "2 1 1" afterwards reports a duplicate, with status 0.
  for (const auto& args : {std::vector<std::string>{"add", "2", "1"}, {"add", "2", "1", "2"}}) {
    run = Run(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  run = Run({"add", "2", "1", "1"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "playlist 2 holds the recording already\n");
  EXPECT_EQ(Run({"add", "2", "1", "3"}).Status, 1);

  // Both recordings of song 1 are in by now, so the overview must show 2 entries for Evening.
  run = Run({"show"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Has(run.Out, "<h3>2. Evening (2)  &middot <a href=\"cmd:pl=open@")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "<p><li><a href=\"cmd:pl=import\">Import a playlist</a>\r\n"));
  run = Run({"show", "2"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Has(run.Out, "<a href=\"cmd:pl=close\">Show all playlists</a>\r\n")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "\r\n1 (1) \r\n")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "\r\n2 (1) \r\n")) << run.Out;
  EXPECT_TRUE(Has(run.Out, ">Export this playlist</a>")) << run.Out;
  // Showing a page does not make it the one the program opens.
  EXPECT_FALSE(Has(SavedSetup(), "open=\"1\"")) << SavedSetup();

  const std::filesystem::path list = m_folder / "evening.m3u8";
  run = Run({"export", "2", list.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check on
  // the raw bytes, line ends included.
  EXPECT_EQ(ReadBytes(list).rfind("#EXTM3U\n#PLAYLIST:Evening\n#EXTINF:-1,0001 ", 0), 0u);
  run = Run({"import", list.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The import makes a new playlist, number 3, and finds both exported entries in the catalogue.
  EXPECT_EQ(run.Out, "3\nmatched 2 of 2\n");

  run = Run({"remove", "2", "1"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  TCompressedXmlFile setup;
  EXPECT_TRUE(setup.Open(m_setup).Ok());
  // Child counts from 0, so this is playlist 2. After its first entry is removed, the second
  // recording's file must be the one left.
  const TXMLNode* entries = setup.FindChild("playlists")->Child(1)->FindChild("songs");
  ASSERT_EQ(entries->Count(), 1);
  EXPECT_EQ(entries->Child(0)->Text, second.string());
  EXPECT_EQ(Run({"remove", "2", "2"}).Status, 1);
  // Three playlists exist after the import, so 4 and 5 name none.
  EXPECT_EQ(Run({"show", "4"}).Status, 1);
  EXPECT_EQ(Run({"export", "5", list.string()}).Status, 1);
  EXPECT_EQ(Run({"import", (m_folder / "missing.xspf").string()}).Status, 1);
}

TEST_F(VlmdbPlaylistTest, AVerbThatFailsLeavesTheSettingsFileAsItWas) {
  // The list is run twice: first with no settings file, where a failure must not create one, then
  // over a saved file that must stay the same byte for byte.
  const struct {
    std::vector<std::string> Args;
    std::string Reason;
  } failures[] = {
      {{"export", "5", (m_folder / "x.m3u8").string()}, "no playlist 5; there are 1"},
      {{"show", "4"}, "no playlist 4; there are 1"},
      {{"remove", "1", "1"}, "playlist 1 has no entry 1"},
      {{"add", "1", "1"}, "not on disk"},
      {{"import", (m_folder / "missing.xspf").string()}, ""},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.Args[0]);
    const TProgramRun run = Run(c.Args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.starts_with("vlmdb: ")) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Reason)) << run.Err;
    EXPECT_FALSE(FileExists(m_setup));
    EXPECT_FALSE(FileExists(m_folder / "x.m3u8"));
  }
  ASSERT_EQ(Run({"new", "Evening"}).Status, 0);
  const std::string before = ReadBytes(m_setup);
  // Only the status is compared here, since Evening now makes two playlists and the counts in the
  // messages no longer fit.
  for (const auto& c : failures) EXPECT_EQ(Run(c.Args).Status, 1) << c.Args[0];
  EXPECT_EQ(ReadBytes(m_setup), before);
}

TEST_F(VlmdbPlaylistTest, AMovedDataFolderRelinksTheEntries) {
  // The entry stores the full path under "old". Moving is played by writing the same file name
  // below "new" and deleting the old folder.
  PutOnDisk(false, "old");
  ASSERT_EQ(Run({"add", "1", "1"}, "old").Status, 0);
  const std::filesystem::path moved = PutOnDisk(false, "new");
  std::filesystem::remove_all(m_folder / "old");

  const TProgramRun run = Run({"show", "1"}, "new");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Has(run.Out, "\">Play</a>")) << run.Out;  // the entry is available again
  EXPECT_FALSE(Has(run.Out, "#E0E0E0")) << run.Out;
  // Even a show writes the settings here: the new path has to be saved, and nothing may point to
  // the old folder any more.
  EXPECT_TRUE(Has(SavedSetup(), moved.string())) << SavedSetup();
  EXPECT_FALSE(Has(SavedSetup(), (m_folder / "old").string())) << SavedSetup();
}

TEST_F(VlmdbPlaylistTest, UnusableArgumentsExitWithTwoAndChangeNothing) {
  // Arguments that can be refused by their form give status 2, against 1 for a well-formed request
  // that fails. Numbers start at 1, so "0" is refused, as are a blank title and list files ending
  // in .txt or .pls.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"play"},
      {"show", "0"},
      {"show", "1", "2"},
      {"new", "  "},
      {"new"},
      {"add", "x", "1"},
      {"add", "1", "5019"},
      {"add", "1", "1", "0"},
      {"remove", "1"},
      {"export", "1", "list.txt"},
      {"import", "list.pls"},
      {"show", "--bogus"},
  };
  for (const std::vector<std::string>& args : cases) {
    const TProgramRun run = Run(args);
    EXPECT_EQ(run.Status, 2) << (args.empty() ? "" : args[0]) << run.Err;
    EXPECT_TRUE(Has(run.Err, "usage: vlmdb playlist")) << run.Err;
    EXPECT_FALSE(FileExists(m_setup));
  }
  // Calls the program directly because Run would supply the --media option whose absence is
  // tested.
  const TProgramRun run =
      RunProgram(VLMDB_PATH, {"playlist", m_setup.string(), m_db.string(), "show"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_TRUE(Has(run.Err, "--media is needed")) << run.Err;
}
