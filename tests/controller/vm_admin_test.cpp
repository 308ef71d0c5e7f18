/*
 * Follows the controller from its start to its close: what it reads, repairs and writes in the
 * data folder, and what it tells its observers on the way. A typical test lays out files, calls
 * Start() to build a controller that reads them, calls Stop() to end it, and then opens the saved
 * files itself. Problems met at the start are collected in a notice that waits until it is asked
 * for. The rest covers the observer list, the nesting of busy guards and the pages of the song on
 * view.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "controller/controller_fixture.h"
#include "controller/vm_setup.h"
#include "fakes/fake_window.h"
#include "fakes/file_bytes.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;

// The name serves as the key in the settings: the text "gana" is saved under edSearch.
class TFakeEdit : public IEditBox {
 public:
  std::string Name() const override { return "edSearch"; }
  std::string Text() const override { return "gana"; }
};

}  // namespace

TEST_F(ControllerTest, FreshDataFolderWritesSettingsAtExit) {
  TVmAdmin& admin = Start();
  // The controller stays in this state until SetState is called, so tests that need an idle one
  // set it themselves.
  EXPECT_EQ(admin.State(), asStarting);
  EXPECT_EQ(admin.Catalogue().SongCount(), 0);
  TFakeWindow window({10, 20, 810, 620});
  TFakeEdit edit;
  // Each entry fills one of its two places, a window or an edit box, and leaves the other null.
  // Both objects are locals of this test, so Stop() is called here while they still exist.
  admin.Settings().RegisterControls({{&window, nullptr}, {nullptr, &edit}});
  admin.PrepareClose();
  Stop();

  TCompressedXmlFile saved;
  saved.Open(DataFile("setup.db"));
  EXPECT_EQ(saved.Tag, "VlmSetup");
  // With no song on view the entry is written all the same, with an empty text.
  ASSERT_NE(saved.FindChild("ViewSong"), nullptr);
  EXPECT_EQ(saved.ChildText("ViewSong"), "");
  // The width is stored, not the right edge: 810 - 10 = 800.
  EXPECT_EQ(saved.ChildInt("main_form>wx", 0), 800);
  EXPECT_EQ(saved.ChildText("edSearch"), "gana");
  // The file on disk is the compressed form.
  EXPECT_EQ(ReadBytes(DataFile("setup.db")).substr(0, 2), std::string("\x78\x01"));
}

TEST_F(ControllerTest, StartRemovesWhatInterruptedWritesLeftBehind) {
  // The leftover in this subfolder shows that the sweep goes below the top of the media folder,
  // while the recording next to it must stay.
  const fs::path group = Options.MediaRoot / "0001-0100";
  fs::create_directories(group);
  fs::create_directories(Options.DataFolder);
  WriteBytes(Options.DataFolder / ".vlm-a1B2c3.tmp", "half a catalogue");
  WriteBytes(group / ".vlm-Z9y8X7.tmp", "half a recording");
  WriteBytes(group / "0001_song.mp3", "audio");
  Start();
  EXPECT_FALSE(fs::exists(Options.DataFolder / ".vlm-a1B2c3.tmp"));
  EXPECT_FALSE(fs::exists(group / ".vlm-Z9y8X7.tmp"));
  EXPECT_EQ(ReadBytes(group / "0001_song.mp3"), "audio");
}

TEST_F(ControllerTest, MissingFoldersAreMadeAndFilesInThemKept) {
  // Neither "base" nor the folders in it exist yet, so the start has to make both levels. The
  // second start then finds them in place and must leave the recording alone.
  Options.DataFolder = Folder / "base" / "data/";
  Options.MediaRoot = Folder / "base" / "media/";
  Start();
  Stop();
  EXPECT_TRUE(std::filesystem::is_directory(Options.MediaRoot));
  EXPECT_TRUE(std::filesystem::is_regular_file(DataFile("setup.db")));
  WriteBytes(Options.MediaRoot / "0001_song.mp3", "audio");
  Start();
  EXPECT_EQ(ReadBytes(Options.MediaRoot / "0001_song.mp3"), "audio");
}

TEST_F(ControllerTest, DialogsGoThroughTheServicesHandedIn) {
  TFakeUi ownUi;
  Options.Platform.Ui = &ownUi;
  Start().HandleLink("cmd:email");
  // ownUi is a local that the controller uses through Options, so the controller is stopped before
  // it goes out of scope. The fixture's own window must have received nothing.
  Stop();
  EXPECT_EQ(ownUi.Messages.size(), 1u);
  EXPECT_FALSE(ownUi.Clipboard.empty());
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
}

TEST_F(ControllerTest, SettingsRootIsRenamedAndSongOnViewStored) {
  WriteCatalogue();
  // A root with another name is still read: LoopPL comes from the file, while FocusPL is missing
  // there and falls back to true. Saving keeps the entries under the new root name.
  WriteDataFile("setup.db", "<Other V=2>\r\n<LoopPL>1</LoopPL>\r\n</Other>\r\n");
  TVmAdmin& admin = Start();
  EXPECT_TRUE(admin.Settings().LoopPL());
  EXPECT_TRUE(admin.Settings().FocusPL());
  admin.ShowSong(Song(2));
  Stop();

  TCompressedXmlFile saved;
  saved.Open(DataFile("setup.db"));
  EXPECT_EQ(saved.Tag, "VlmSetup");
  EXPECT_EQ(saved.ChildText("ViewSong"), "n0002");
  EXPECT_EQ(saved.ChildText("LoopPL"), "1");
}

TEST_F(ControllerTest, DamagedDataFileIsKeptAsideAndStartsAfresh) {
  struct TCase {
    std::string name;
    std::string damaged;
    std::string freshStart;
  };
  const TCase cases[] = {
      {"vm.db", std::string("\x78\x9c garbage that is no zlib stream"),
       "the song catalogue starts empty"},
      {"setup.db", std::string("\x78\x9c garbage that is no zlib stream"),
       "the settings start afresh"},
      // A text that breaks off would lose its end at the next save.
      {"setup.db", "<VlmSetup V=2>\r\n<LoopPL>1</LoopPL>\r\n<playl", "the settings start afresh"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name + " " + c.damaged);
    // The clock stands still, so both cases for setup.db use the same name for the file kept
    // aside. Without this clean-up the second would find that name taken and get the ending "-2".
    for (const fs::path& entry : fs::directory_iterator(Options.DataFolder)) fs::remove(entry);
    WriteCatalogue();
    WriteDataFile("setup.db", "<VlmSetup V=2><LoopPL>1</LoopPL></VlmSetup>");
    // Overwrites one of two good files. The other one then shows that damage to one file does not
    // reset what is read from its neighbour.
    WriteDataFile(c.name, c.damaged);
    TVmAdmin& admin = Start();

    // The name is made of the old name, ".damaged-" and the local time of the fixture's clock, 13
    // December 2026, 15:04:09.
    const fs::path kept = DataFile(c.name + ".damaged-20261213-150409");
    EXPECT_EQ(ReadBytes(kept), c.damaged);
    const bool catalogue = c.name == "vm.db";
    // The damaged file was moved aside; fresh settings are written at once with their new
    // Favorites playlist.
    EXPECT_EQ(FileExists(DataFile(c.name)), !catalogue);
    if (!catalogue) {
      EXPECT_NE(ReadBytes(DataFile(c.name)), c.damaged);
    }
    // A damaged catalogue gives 0 songs and keeps LoopPL at 1; damaged settings give 4 songs and
    // LoopPL back at its default, false.
    EXPECT_EQ(admin.Catalogue().SongCount(), catalogue ? 0 : 4);
    EXPECT_EQ(admin.Settings().LoopPL(), catalogue);
    const std::string& notice = admin.StartNotice();
    EXPECT_TRUE(notice.starts_with("The file " + DataFile(c.name).string() +
                                   " was damaged and could not be read ("))
        << notice;
    EXPECT_TRUE(notice.ends_with("). It was kept unchanged as " + kept.string() + ", and " +
                                 c.freshStart + "."))
        << notice;
    // The start itself opens no dialog. The first ShowStartNotice shows the text and uses it up,
    // so the second call adds no message.
    EXPECT_TRUE(Fakes.Ui.Messages.empty());
    admin.ShowStartNotice();
    admin.ShowStartNotice();
    ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
    EXPECT_NE(Fakes.Ui.Messages[0].Text.find(kept.string()), std::string::npos);
    Fakes.Ui.Messages.clear();
    Stop();
    EXPECT_EQ(ReadBytes(kept), c.damaged);
    // An empty catalogue that replaced a damaged one is not written at the close, so vm.db stays
    // absent.
    EXPECT_EQ(FileExists(DataFile("vm.db")), !catalogue);

    // A second damage at the same second keeps a second file; the first stays as it was.
    WriteDataFile(c.name, "second damage");
    Start();
    EXPECT_EQ(ReadBytes(fs::path(kept.string() + "-2")), "second damage");
    EXPECT_EQ(ReadBytes(kept), c.damaged);
    Stop();
  }
}

TEST_F(ControllerTest, BothDataFilesDamagedAreToldTogether) {
  WriteDataFile("vm.db", "<vm V=2><songs><n0001><r>Khela");
  WriteDataFile("setup.db", "<VlmSetup V=2><LoopPL>1");
  // One-digit parts are filled up with zeros in the file name, giving 20270102-030405.
  Fakes.Clock.Local = {2027, 1, 2, 3, 4, 5, 0};
  TVmAdmin& admin = Start();
  const std::string notice = admin.StartNotice();
  // The two messages are joined by "\r\r", the catalogue's first. Searching each half on its own
  // proves that order too.
  const std::size_t between = notice.find("\r\r");
  ASSERT_NE(between, std::string::npos) << notice;
  EXPECT_NE(notice.substr(0, between).find(DataFile("vm.db.damaged-20270102-030405").string()),
            std::string::npos);
  EXPECT_NE(notice.substr(between).find(DataFile("setup.db.damaged-20270102-030405").string()),
            std::string::npos);
}

TEST_F(ControllerTest, AnInstallThatFailedIsToldOnceAfterTheStart) {
  // The notice the install step leaves when it cannot put a new version in place.
  const std::string notice = "Velmora Player cannot update itself: the folder /x is not writable.";
  WriteDataFile("install_failed.txt", notice);
  TVmAdmin& admin = Start();
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
  admin.ShowStartNotice();
  admin.ShowStartNotice();
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  EXPECT_EQ(Fakes.Ui.Messages[0].Text, notice);
  Stop();
  Fakes.Ui.Messages.clear();
  // The file was removed once its text had been taken over, so a second start has nothing to tell.
  Start().ShowStartNotice();
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
  EXPECT_FALSE(FileExists(DataFile("install_failed.txt")));
}

TEST_F(ControllerTest, DamagedDataFileThatCannotBeKeptAsideStopsTheStart) {
  // A data folder this long leaves room for "/setup.db" within the system's limit of 4095
  // bytes for a path, but not for the longer name that would keep the file aside.
  constexpr std::size_t kLength = 4080;
  fs::path folder = Folder.Path();
  while (folder.string().size() + 1 + 255 < kLength) folder /= std::string(200, 'd');
  // A single folder name may hold 255 bytes, so the loop adds names of 200 until one last name can
  // fill the rest. From 3850 bytes, for example, it needs 4080 - 3850 - 1 = 229. "/setup.db" then
  // makes 4089 bytes, which fits, but the 24 bytes of ".damaged-" and the time make 4113, which
  // does not.
  folder /= std::string(kLength - folder.string().size() - 1, 'e');
  Options.DataFolder = folder / "";
  ASSERT_TRUE(ForceFolders(Options.DataFolder));
  const std::string damaged = "<VlmSetup V=2><LoopPL>1";
  WriteDataFile("setup.db", damaged);
  // Proves that the file can be written and read at this length, so that the start fails over the
  // longer name and not over the folder.
  ASSERT_EQ(ReadBytes(DataFile("setup.db")), damaged);
  try {
    Start();
    FAIL() << "construction succeeded";
  } catch (const TDataFileError& error) {
    EXPECT_NE(std::string(error.what()).find("setup.db is damaged"), std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find("It was left as it is."), std::string::npos);
  }
  EXPECT_EQ(ReadBytes(DataFile("setup.db")), damaged);
  // One entry means that the failed attempt left no partial copy or temporary file beside
  // setup.db.
  EXPECT_EQ(std::distance(fs::directory_iterator(Options.DataFolder), fs::directory_iterator()), 1);
}

TEST_F(ControllerTest, EveryObserverIsToldUntilItLeavesAndNoneAfterClose) {
  TVmAdmin& admin = Start();
  std::vector<TNotification> second;
  TRecordingObserver other(second);
  admin.Observers().Subscribe(other);
  admin.Observers().Tell(&IAdminObserver::ButtonsChanged);
  admin.Observers().Unsubscribe(other);
  admin.Observers().Tell(&IAdminObserver::TitleChanged, std::string("caption"),
                         std::string("task bar"));
  // The second observer left between the two calls and heard the first alone; the fixture's
  // observer heard both.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Code, TSeen::Buttons);
  ASSERT_EQ(Notifications.size(), 2u);
  EXPECT_EQ(Notifications[1].Text, "caption");
  EXPECT_EQ(Notifications[1].TaskBar, "task bar");
  // Stopping the player at close is still announced; nothing after it is.
  Notifications.clear();
  admin.PrepareClose();
  admin.Observers().Tell(&IAdminObserver::ButtonsChanged);
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Player, TSeen::Buttons, TSeen::Title}));
  // The closing state is set without a state notice, as the three codes above show.
  EXPECT_EQ(admin.State(), asClosing);
}

TEST_F(ControllerTest, AnObserverThatLeavesWhileToldStopsHearingAtOnce) {
  TVmAdmin& admin = Start();
  std::vector<TNotification> second;
  TRecordingObserver other(second);
  struct TLeaver : IAdminObserver {
    TAdminObservers* Observers = nullptr;
    IAdminObserver* Other = nullptr;
    void ButtonsChanged() override { Observers->Unsubscribe(*Other); }
  } leaver;
  leaver.Observers = &admin.Observers();
  leaver.Other = &other;
  // The order matters: the leaver is told first and removes the other observer while Tell is still
  // going through the list. Subscribed the other way round, the other one would have been told
  // already.
  admin.Observers().Subscribe(leaver);
  admin.Observers().Subscribe(other);
  admin.Observers().Tell(&IAdminObserver::ButtonsChanged);
  EXPECT_TRUE(second.empty());
  // The leaver is a local of this test and must be off the list before it goes out of scope; the
  // other observer has left already.
  admin.Observers().Unsubscribe(leaver);
}

TEST_F(ControllerTest, BusyGuardsNestAndStateChangesAreAnnounced) {
  TVmAdmin& admin = Start();
  {
    const TBusyGuard outer(admin);
    {
      const TBusyGuard inner(admin);
      EXPECT_TRUE(admin.IsBusy());
    }
    EXPECT_TRUE(admin.IsBusy());
  }
  EXPECT_FALSE(admin.IsBusy());
  admin.SetState(asIdle);
  admin.SetState(asIdle);
  // Two guards give one pair of busy notices, from the outer one, and the second SetState is
  // silent because the state is the same: 2 + 1 = 3.
  ASSERT_EQ(Notifications.size(), 3u);
  EXPECT_EQ(Notifications[0].Code, TSeen::Busy);
  EXPECT_EQ(Notifications[0].Kind, 1);
  EXPECT_EQ(Notifications[1].Code, TSeen::Busy);
  EXPECT_EQ(Notifications[1].Kind, 0);
  EXPECT_EQ(Notifications[2].Code, TSeen::State);
  EXPECT_EQ(Notifications[2].Kind, asIdle);
}

TEST_F(ControllerTest, BusyNoticesFindTheControllerInTheirState) {
  TVmAdmin& admin = Start();
  struct TBusyWatcher : IAdminObserver {
    TVmAdmin* Admin = nullptr;
    std::vector<bool> BusyWhenTold;
    void BusyChanged(bool /*busy*/) override { BusyWhenTold.push_back(Admin->IsBusy()); }
  } watcher;
  watcher.Admin = &admin;
  admin.Observers().Subscribe(watcher);
  { const TBusyGuard busy(admin); }
  // The guard changes the busy mark before it tells the observers, at both ends, so one that asks
  // IsBusy() inside the notice gets the new value.
  EXPECT_EQ(watcher.BusyWhenTold, (std::vector<bool>{true, false}));
  admin.Observers().Unsubscribe(watcher);
}

TEST_F(ControllerTest, PagesOfTheSongOnView) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  // Without a song on view both texts are empty, so callers need not test for a song first.
  EXPECT_EQ(admin.HeaderText(), "");
  EXPECT_EQ(admin.LyricsText(), "");
  admin.ShowSong(Song(1));
  EXPECT_EQ(admin.CurrentSongTag(), "n0001");
  EXPECT_NE(admin.LyricsText().find("Prathama gana"), std::string::npos);
  EXPECT_NE(admin.HeaderText().find("No audio available"), std::string::npos);
}
