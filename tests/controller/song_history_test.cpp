/*
 * Checks the history of songs viewed, first on the history object alone and then through the
 * controller that moves songs between its two lists. The way back is kept newest first, and while
 * a song is on view that song is its first entry; the way forward starts with the song to be shown
 * next. The controller tests write their data files before Start(), which reads them, and call
 * Stop() before they look at what was saved or start again. The later tests cover the start song,
 * the notices and titles of a change of song, and the text of the about page.
 */
#include "controller/song_history.h"

#include <gtest/gtest.h>

#include "catalogue/vm_song.h"
#include "controller/about_page.h"
#include "controller/controller_fixture.h"
#include "controller/vm_setup.h"
#include "fakes/run_program.h"
#include "nodestore/xml_file.h"
#include "system/vlm_system.h"

using TTags = std::vector<std::string>;

// With a song on view the first entry is that song, so going back needs a second one; from another
// page a single entry is enough. Add puts a tag in front and takes out its older copy: {n0002,
// n0001} becomes {n0001, n0002}, with no third entry.
TEST(SongHistoryTest, TagsAreKeptOnceAndGoingBackMovesOnlyASongOnView) {
  TSongHistory history(TTags{"n0002", "n0001"});
  EXPECT_TRUE(history.CanGoBack(false));
  EXPECT_TRUE(history.CanGoBack(true));
  history.Add("n0001");
  EXPECT_EQ(history.Back(), (TTags{"n0001", "n0002"}));

  // With a song on view it goes forward; from another page nothing does.
  EXPECT_EQ(history.TakeBack(true), "n0002");
  // TakeBack also removes the tag it returns. n0001 went forward and n0002 was handed out, so the
  // list stays empty until the caller adds n0002 again by showing it.
  EXPECT_EQ(history.Back(), TTags{});
  EXPECT_EQ(history.Forward(), TTags{"n0001"});
  history.Add("n0002");
  EXPECT_FALSE(history.CanGoBack(true));
  EXPECT_EQ(history.TakeBack(false), "n0002");
  EXPECT_EQ(history.Forward(), TTags{"n0001"});

  // A song that goes forward again is listed there once.
  history.Add("n0003");
  // Back is now {n0001, n0003}, while Forward still holds n0001 from the first step, since Add
  // leaves that list alone. The next TakeBack therefore sends forward a tag that is already there.
  history.Add("n0001");
  EXPECT_EQ(history.TakeBack(true), "n0003");
  EXPECT_EQ(history.Forward(), TTags{"n0001"});
  EXPECT_TRUE(history.CanGoForward());
  EXPECT_EQ(history.TakeForward(), "n0001");
  EXPECT_FALSE(history.CanGoForward());
}

TEST_F(ControllerTest, HistoryWalksBackAndForward) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  admin.ShowSong(Song(1));
  admin.ShowSong(Song(2));
  admin.ShowSong(Song(3));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0003", "n0002", "n0001"}));
  EXPECT_FALSE(admin.CanGoForward());

  EXPECT_TRUE(admin.GoBack());
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0002", "n0001"}));
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0003"}));

  EXPECT_TRUE(admin.GoBack());
  EXPECT_EQ(admin.CurrentSong(), Song(1));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0001"}));
  // The song left last stands in front, so two steps back from n0003 give {n0002, n0003} and
  // GoForward picks n0002.
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0002", "n0003"}));
  EXPECT_FALSE(admin.CanGoBack());
  EXPECT_FALSE(admin.GoBack());

  EXPECT_TRUE(admin.GoForward());
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0002", "n0001"}));
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0003"}));

  // Showing a song by other means keeps the way forward; showing one twice keeps one entry.
  admin.ShowSong(Song(40));
  admin.ShowSong(Song(40));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0040", "n0002", "n0001"}));
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0003"}));
}

TEST_F(ControllerTest, BackFromTheAboutPageReturnsToTheSongReadLast) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  EXPECT_FALSE(admin.CanGoBack());
  admin.ShowSong(Song(1));
  EXPECT_FALSE(admin.CanGoBack());
  // A null song stands for the about page. The one entry in the history was the song on view
  // itself; once the view has left that song, the same entry becomes a place to go back to.
  admin.ShowSong(nullptr);
  EXPECT_TRUE(admin.CanGoBack());

  admin.ShowSong(Song(2));
  admin.ShowSong(Song(3));
  admin.ShowSong(nullptr);
  EXPECT_TRUE(admin.GoBack());
  EXPECT_EQ(admin.CurrentSong(), Song(3));
  // Showing n0003 again adds a tag that is already first, so the list keeps its three entries.
  EXPECT_EQ(admin.History().Back(), (TTags{"n0003", "n0002", "n0001"}));
  EXPECT_TRUE(admin.History().Forward().empty());

  // With the song on view again, Back leaves it forward as before.
  EXPECT_TRUE(admin.GoBack());
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0002", "n0001"}));
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0003"}));

  // The way forward survives a visit to the about page and the return from it.
  admin.ShowSong(nullptr);
  EXPECT_TRUE(admin.GoBack());
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0003"}));
  // The history still holds entries and the about page is on view, so the busy guard is the one
  // thing that refuses the step here.
  const TBusyGuard busy(admin);
  admin.ShowSong(nullptr);
  EXPECT_FALSE(admin.CanGoBack());
  EXPECT_FALSE(admin.GoBack());
}

TEST_F(ControllerTest, HistoryTagOfNoSongIsDropped) {
  WriteCatalogue();
  // The entries are parted once by "\r\n" and once by "\n" alone, and both must be read as line
  // ends.
  WriteDataFile("setup.db", "<VlmSetup V=2><History>n0001\r\nn0777\nn0002</History></VlmSetup>");
  TVmAdmin& admin = Start();
  EXPECT_EQ(admin.History().Back(), (TTags{"n0001", "n0777", "n0002"}));
  admin.ShowSong(Song(1));
  Notifications.clear();
  // This step sends n0001 forward, takes out n0777 and finds no song for it. It returns true
  // although the view stays on song 1, and announces the buttons alone, because the lists have
  // changed but no song was shown.
  EXPECT_TRUE(admin.GoBack());
  EXPECT_EQ(admin.CurrentSong(), Song(1));
  EXPECT_EQ(admin.History().Back(), (TTags{"n0002"}));
  EXPECT_EQ(admin.History().Forward(), (TTags{"n0001"}));
  EXPECT_EQ(Codes(), std::vector<TSeen>{TSeen::Buttons});

  // From the about page the stale entry is met first, and dropped the same way.
  Stop();
  // This write has to follow Stop(), which stores the settings in the same file.
  WriteDataFile("setup.db", "<VlmSetup V=2><History>n0777\nn0002</History></VlmSetup>");
  TVmAdmin& restarted = Start();
  EXPECT_TRUE(restarted.GoBack());
  EXPECT_EQ(restarted.CurrentSong(), nullptr);
  EXPECT_EQ(restarted.History().Back(), (TTags{"n0002"}));
  EXPECT_TRUE(restarted.History().Forward().empty());
  EXPECT_TRUE(restarted.GoBack());
  EXPECT_EQ(restarted.CurrentSong(), Song(2));
}

// The way back is stored at the end and read at the next start; the way forward is not.
TEST_F(ControllerTest, BackHistoryOutlivesARestart) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  admin.ShowSong(Song(1));
  admin.ShowSong(Song(2));
  admin.ShowSong(Song(3));
  ASSERT_TRUE(admin.GoBack());
  Stop();

  TVmAdmin& restarted = Start();
  EXPECT_EQ(restarted.History().Back(), (TTags{"n0002", "n0001"}));
  EXPECT_TRUE(restarted.History().Forward().empty());
  // ShowStartSong opens the stored song, n0002. It is also the first entry of the stored history,
  // so the next GoBack goes on to n0001.
  restarted.ShowStartSong();
  EXPECT_EQ(restarted.CurrentSong(), Song(2));
  EXPECT_TRUE(restarted.GoBack());
  EXPECT_EQ(restarted.CurrentSong(), Song(1));
}

TEST_F(ControllerTest, StoredBackHistoryKeepsTheNewestHundredOneALine) {
  WriteCatalogue();
  TTags tags;
  std::string lines;
  for (int i = 1; i <= 150; ++i) {
    tags.push_back("n" + std::to_string(1000 + i));
    lines += tags.back() + "\n";
  }
  WriteDataFile("setup.db", "<VlmSetup V=2><History>" + lines + "</History></VlmSetup>");
  // Reading takes in all 150 tags; the limit works when the list is stored. The newest stand
  // first, so n1001 to n1100 remain and n1101 to n1150 are cut off.
  EXPECT_EQ(Start().History().Back(), tags);
  Stop();

  TCompressedXmlFile stored;
  EXPECT_TRUE(stored.Open(DataFile("setup.db")).Ok());
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += (i > 0 ? "\r\n" : "") + tags[i];
  EXPECT_EQ(stored.ChildText("History"), expected);
  EXPECT_EQ(Start().History().Back(), TTags(tags.begin(), tags.begin() + 100));
}

TEST_F(ControllerTest, ShowSongNotifiesInsideABusySectionThenSetsTheTitle) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  admin.ShowSong(Song(1));
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Busy, TSeen::Song, TSeen::Busy, TSeen::Title}));
  EXPECT_EQ(Notifications.back().Text, "Prathama gana, first song -  Velmora Player");
  EXPECT_EQ(Notifications.back().TaskBar, "VLM - Prathama gana, first song");
  admin.ShowSong(nullptr);
  EXPECT_EQ(Notifications.back().Text, " Velmora Player");
  EXPECT_EQ(Notifications.back().TaskBar, "Velmora Player");
}

TEST_F(ControllerTest, StartSongComesFromTheSettings) {
  WriteCatalogue();
  // An expected number of 0 stands for no song. Each round ends with Stop(), so that the next
  // Start() reads the setting written for it.
  for (const auto& [stored, expected] :
       std::vector<std::pair<std::string, int>>{{"n0040", 40}, {"n0777", 0}, {"", 0}}) {
    WriteDataFile("setup.db", "<VlmSetup V=2><ViewSong>" + stored + "</ViewSong></VlmSetup>");
    TVmAdmin& admin = Start();
    admin.ShowStartSong();
    EXPECT_EQ(admin.CurrentSong(), expected ? Song(expected) : nullptr) << stored;
    Stop();
  }
}

TEST_F(ControllerTest, NothingPlayingMeansNoPlayingSongToOpen) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  admin.ShowSong(Song(3));
  // A song on view does not count as playing, and opening the playing song then leaves the view as
  // it is.
  EXPECT_FALSE(admin.CanOpenPlayingSong());
  admin.OpenPlayingSong();
  EXPECT_EQ(admin.CurrentSong(), Song(3));
}

TEST_F(ControllerTest, AboutPageCarriesVersionAndMediaFolder) {
  const std::string page = Start().AboutPageText();
  const std::size_t version = page.find("<version>");
  ASSERT_NE(version, std::string::npos);
  // A value stands directly in front of its marker in the page, so the version text has to end at
  // the very position where "<version>" begins.
  EXPECT_EQ(page.rfind(ProgramVersion(), version), version - ProgramVersion().size());
  EXPECT_NE(page.find(Options.MediaRoot.string() + "<media_path>"), std::string::npos);
  EXPECT_NE(page.find("cmd:update=vm.xml"), std::string::npos);
  EXPECT_NE(page.find("<update_beg>"), std::string::npos);
  Stop();

  // A folder holding markup characters stands in the page as text.
  Options.MediaRoot = Folder / "a&b<c>" / "media/";
  EXPECT_NE(
      Start().AboutPageText().find(Folder.Path().string() + "/a&amp;b&lt;c&gt;/media/<media_path>"),
      std::string::npos);
}

// vlmdb takes its media folder from the folder rules of the machine, as the program does.
TEST(AboutPageTest, VlmdbAboutPrintsTheAboutPage) {
  const TProgramRun run = RunProgram(VLMDB_PATH, {"about"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, AboutPageText(MediaRootFolder()));
  EXPECT_NE(run.Out.find(ProgramVersion() + "<version>"), std::string::npos);
}
