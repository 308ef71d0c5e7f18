/*
 * Drives the playlist pane's commands through the controller, with fakes standing in for the sound
 * device, the dialogs and the windows. The fixture seeds a catalogue, starts the admin and fills
 * one playlist; a test then sends a verb with a node's handle and checks the settings tree,
 * setup.db on disk, the device's command log, the dialog records and the notification codes.
 * Answers to boxes have to be queued in the fakes before the command runs, since a box without one
 * counts as cancelled. Tests go either straight to the verb or through HandleLink, the whole route
 * of a clicked link, which adds one Playlist code at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/command_links.h"
#include "controller/controller_fixture.h"
#include "controller/link_parser.h"
#include "controller/vm_setup.h"
#include "fakes/file_bytes.h"
#include "nodestore/xml_file.h"
#include "playlists/vm_playlists.h"
#include "util/files.h"

namespace {

// Runs "cmd:pl=" + argument as the playlist pane's link does, without the PlaylistChanged that
// follows every playlist link.
void PlaylistCommand(TVmAdmin& admin, const std::string& argument) {
  admin.Links().PlaylistCommand(ParseLink("cmd:pl=" + argument));
}

// Songs 1 and 2 with two recordings each, song 3 with one; every file on disk but song 2's
// second. The playlist "Evening" holds song 1's first recording, song 2's first and song 3's.
class PlaylistCommandTest : public ControllerTest {
 protected:
  // The order matters: vm.db must be on disk before Start() loads it, and the recordings can be
  // looked up only once the catalogue exists. Favorites is made during the start, so Evening
  // becomes the second playlist, at index 1.
  TVmAdmin& StartWithPlaylists() {
    WriteDataFile("vm.db",
                  "<vm V=2>\r\n<songs>\r\n"
                  "<n0001><r>Prathama</r><mm><mf><u>/a/one-a.mp3</u></mf>"
                  "<mf><u>/a/one-b.mp3</u></mf></mm></n0001>\r\n"
                  "<n0002><r>Dvitiya</r><mm><mf><u>/a/two-a.mp3</u></mf>"
                  "<mf><u>/a/two-b.mp3</u></mf></mm></n0002>\r\n"
                  "<n0003><r>Tritiya</r><mm><mf><u>/a/three.mp3</u></mf></mm></n0003>\r\n"
                  "</songs>\r\n</vm>\r\n");
    TVmAdmin& admin = Start();
    // Recording(2, 1) is left out on purpose: it is the recording without a file that the play
    // test needs.
    for (TVmMedia* recording : {Recording(1, 0), Recording(1, 1), Recording(2, 0), Recording(3)}) {
      const std::filesystem::path file = recording->LocalFileName(TMediaLayout::mlCurrent);
      ForceFolders(file.parent_path());
      WriteBytes(file, "audio");
    }
    // These nodes are added to the tree directly, not by a command, so no dialog record is left
    // behind for a test to trip over.
    Evening = admin.Settings().Playlists()->AddPlaylist("Evening");
    for (TVmMedia* recording : {Recording(1, 0), Recording(2, 0), Recording(3)})
      Evening->AddRecording(*recording);
    // Start and AddRecording announce changes of their own; clearing them lets a test compare
    // Codes() with exactly what its command sent.
    Notifications.clear();
    return admin;
  }
  TVmMedia* Recording(int song, int index = 0) { return Song(song)->RecordingAt(index); }
  TVmPlaylists& Playlists(TVmAdmin& admin) { return *admin.Settings().Playlists(); }
  TXMLNode* Entry(int index) { return Evening->Entries()->Child(index); }
  // The tag of an entry is "n" and the song number in four digits, so a list of tags gives both
  // the content and the order of the playlist.
  std::vector<std::string> EntryTags() {
    std::vector<std::string> tags;
    for (int i = 0; i < Evening->EntryCount(); ++i) tags.push_back(Entry(i)->Tag);
    return tags;
  }
  // The settings file as it is on disk.
  std::string SavedSettings() {
    // Reads through a separate object rather than the admin's settings, so a change that was made
    // in memory but not saved does not show up here.
    TCompressedXmlFile saved;
    saved.Open(DataFile("setup.db"));
    return saved.AsText("\t");
  }

  // The commands that start the recording's file, and the device's answer to the poll.
  static std::vector<std::string> StartCommands(TVmMedia* recording) {
    // Stop and close lead the list even when nothing has played yet, so a test can compare the
    // whole log after the first start as well as after a later one.
    return {
        "stop mySound", "close mySound",
        "open \"" + recording->LocalFileName(TMediaLayout::mlCurrent).string() + "\" alias mySound",
        "play mySound"};
  }
  void DeviceMode(const std::string& mode) { Fakes.Mci.Replies["status mySound mode"] = {0, mode}; }
  // Ends the recording that plays, as the window's poll finds it.
  void EndOfRecording(TVmAdmin& admin) {
    // There is no timer in the tests: the end of a recording is noticed when PollPlayer asks the
    // device for its mode. The poll therefore logs "status mySound mode" ahead of whatever the
    // player does next.
    DeviceMode("stopped");
    admin.Player().PollPlayer();
  }
  // Clears the device log and the notifications, but not the messages, dialog records or queued
  // answers, which go on counting through the test.
  void Forget() {
    Fakes.Mci.Commands.clear();
    Notifications.clear();
  }
  bool PaneHas(TVmAdmin& admin, const std::string& part) {
    return admin.PlaylistPaneText().find(part) != std::string::npos;
  }

  // Points into the running admin's settings tree. It is stale once the playlist is deleted or the
  // admin is stopped; after a restart it has to be fetched again before Entry() or EntryTags() is
  // used.
  TVmPlaylist* Evening = nullptr;
};

}  // namespace

// Runs on the plain fixture, so the first start finds no playlists and makes one. The second start
// reads what the first one left and must not add another Favorites.
TEST_F(ControllerTest, FirstStartMakesExactlyOneFavoritesPlaylist) {
  TVmAdmin& admin = Start();
  std::vector<TVmPlaylist*> playlists = admin.Settings().Playlists()->Playlists();
  ASSERT_EQ(playlists.size(), 1u);
  EXPECT_EQ(playlists[0]->Title(), "Favorites");
  EXPECT_NE(admin.PlaylistPaneText().find("<h3>1. Favorites (0)  &middot "), std::string::npos);
  Stop();

  // The list is fetched again because the pointers from the first run belong to an admin that has
  // been stopped.
  TVmAdmin& again = Start();
  playlists = again.Settings().Playlists()->Playlists();
  ASSERT_EQ(playlists.size(), 1u);
  EXPECT_EQ(playlists[0]->Title(), "Favorites");
}

// The settings file is written before Start(), so the list of playlists is not empty when the
// settings load. That alone must keep Favorites from being made, whatever the title of the
// playlist found.
TEST_F(ControllerTest, ASettingsFileWithPlaylistsGetsNoFavorites) {
  WriteDataFile("setup.db",
                "<VlmSetup><playlists><playlist><title>Mine</title></playlist></playlists>"
                "</VlmSetup>");
  TVmAdmin& admin = Start();
  const std::vector<TVmPlaylist*> playlists = admin.Settings().Playlists()->Playlists();
  ASSERT_EQ(playlists.size(), 1u);
  EXPECT_EQ(playlists[0]->Title(), "Mine");
}

TEST_F(PlaylistCommandTest, StaleAndForeignHandlesDoNothingForEveryVerb) {
  TVmAdmin& admin = StartWithPlaylists();
  TVmPlaylist* gone = Playlists(admin).AddPlaylist("Gone");
  gone->AddRecording(*Recording(1, 0));
  // Both handles are read while the nodes exist; after DeleteSelf they are well-formed handles
  // that name nothing.
  const std::string goneHandle = gone->HandleString();
  const std::string goneEntry = gone->Entries()->Child(0)->HandleString();
  gone->DeleteSelf();
  // Brings the file in line with the tree once "Gone" has left it, so the comparison of bytes in
  // the loop starts from a settled state.
  admin.Settings().Save();
  Notifications.clear();
  const std::string song = Song(1)->HandleString();
  const std::string playlist = Evening->HandleString();

  const std::string verbs[] = {"open",   "new", "view",   "play_n", "playall",
                               "play",   "add", "random", "remove", "delete",
                               "rename", "up",  "down",   "dn",     "export"};
  for (const std::string& verb : verbs) {
    // A node of another kind than the verb expects: a playlist for "view", a song otherwise.
    const std::string otherKind = verb == "view" ? playlist : song;
    // Six bad handles for fifteen verbs make 90 commands: a deleted playlist, a deleted entry, a
    // live node of the wrong kind, a number not in use, text that is no number, and nothing at
    // all.
    for (const std::string& handle : {goneHandle, goneEntry, otherKind, std::string("999999999"),
                                      std::string("abc"), std::string("")}) {
      // Both snapshots are taken anew for each pair, so a change is reported for the verb and
      // handle that caused it and not again for those that follow.
      const std::string tree = admin.Settings().AsText("\t");
      const std::string file = ReadBytes(DataFile("setup.db"));
      PlaylistCommand(admin, verb + "@" + handle);
      EXPECT_EQ(admin.Settings().AsText("\t"), tree) << verb << "@" << handle;
      EXPECT_EQ(ReadBytes(DataFile("setup.db")), file) << verb << "@" << handle;
    }
  }
  // The tree and the file cannot show what view, the play verbs or the asking verbs do. These
  // checks cover that side: no song shown, nothing played, and no box opened before the handle has
  // been resolved.
  EXPECT_EQ(admin.CurrentSong(), nullptr);
  EXPECT_EQ(admin.Player().CurrentRecording(), nullptr);
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
  EXPECT_TRUE(Fakes.Ui.InputPrompts.empty());
  EXPECT_TRUE(Fakes.Ui.FileDialogs.empty());
  EXPECT_TRUE(Fakes.Ui.AddToPlaylistOpened.empty());
  EXPECT_TRUE(Fakes.Mci.Commands.empty());
  EXPECT_EQ(Codes(), std::vector<TSeen>{});
}

TEST_F(PlaylistCommandTest, UnknownVerbsAndCaseVariantsDoNothing) {
  TVmAdmin& admin = StartWithPlaylists();
  const std::string tree = admin.Settings().AsText("\t");
  // The first argument has a valid handle, so nothing but the capital letter can stop it, and
  // "LOOP" would flip a setting if case were ignored. The last two leave the verb itself empty.
  for (const std::string& argument : {"Open@" + Evening->HandleString(), std::string("LOOP"),
                                      std::string("nothing"), std::string(""), std::string("@")})
    PlaylistCommand(admin, argument);
  EXPECT_EQ(admin.Settings().AsText("\t"), tree);
}

TEST_F(PlaylistCommandTest, LinkHandsEverythingAfterTheFirstEqualsSignAndAnnouncesTheChange) {
  TVmAdmin& admin = StartWithPlaylists();
  admin.HandleLink("cmd:pl=open@" + Evening->HandleString());
  EXPECT_EQ(Playlists(admin).OpenPlaylist(), Evening);
  // The value starts after the first equals sign, so the second one stays in the verb. A split at
  // the last sign would not yield this verb, and Evening has to stay open.
  admin.HandleLink("cmd:pl=close=x");  // the verb "close=x" is unknown
  EXPECT_EQ(Playlists(admin).OpenPlaylist(), Evening);
  // The modifier keys in front of the link do not keep it from being recognised.
  admin.HandleLink("CTRL+SHIFT+cmd:pl=close");
  EXPECT_EQ(Playlists(admin).OpenPlaylist(), nullptr);
  // Three links give three announcements, although the middle one changed nothing: the link
  // announces without asking whether its verb did any work.
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Playlist, TSeen::Playlist, TSeen::Playlist}));
}

TEST_F(PlaylistCommandTest, OpenNewAndCloseChooseThePageWithoutSaving) {
  TVmAdmin& admin = StartWithPlaylists();
  const std::string saved = SavedSettings();
  PlaylistCommand(admin, "open@" + Evening->HandleString());
  // The attribute holds the position of the open playlist, counted from zero: Favorites is 0 and
  // Evening is 1.
  EXPECT_EQ(Playlists(admin).GetAttribute("open"), "1");
  EXPECT_NE(admin.PlaylistPaneText().find("Show all playlists"), std::string::npos);
  PlaylistCommand(admin, "close");
  EXPECT_EQ(Playlists(admin).OpenPlaylist(), nullptr);
  PlaylistCommand(admin, "new@" + Playlists(admin).Playlists()[0]->HandleString());
  EXPECT_EQ(Playlists(admin).GetAttribute("open"), "0");
  // Which page is open lives in memory for now and reaches the disk with the next save that
  // something else causes. In the restart test the loop command does that.
  EXPECT_EQ(SavedSettings(), saved);
}

TEST_F(PlaylistCommandTest, CreateAsksForATitleAndOpensTheNewPlaylist) {
  TVmAdmin& admin = StartWithPlaylists();
  PlaylistCommand(admin, "create");  // cancelled: the box gives its empty default
  EXPECT_EQ(Playlists(admin).Playlists().size(), 2u);
  // The blanks around the title must be gone afterwards, as the comparison with "Morning" shows.
  Fakes.Ui.InputAnswers.push_back("  Morning ");
  PlaylistCommand(admin, "create");
  ASSERT_EQ(Playlists(admin).Playlists().size(), 3u);
  EXPECT_EQ(Playlists(admin).OpenPlaylist()->Title(), "Morning");
  EXPECT_NE(SavedSettings().find("Morning"), std::string::npos);
  // A record is the caption, the question and the default, joined by bars. The default is empty,
  // so each record ends with a bar. The cancelled call asked as well, hence two records.
  EXPECT_EQ(Fakes.Ui.InputPrompts,
            (std::vector<std::string>{"New playlist|Title of new playlist:|",
                                      "New playlist|Title of new playlist:|"}));
}

TEST_F(PlaylistCommandTest, RenameSavesOnlyAChangedTitle) {
  TVmAdmin& admin = StartWithPlaylists();
  const std::string saved = SavedSettings();
  // No answer is queued, so the box is cancelled and the title stays as it was; the file must then
  // hold the same text as before.
  PlaylistCommand(admin, "rename@" + Evening->HandleString());
  EXPECT_EQ(SavedSettings(), saved);
  Fakes.Ui.InputAnswers.push_back("Night");
  PlaylistCommand(admin, "rename@" + Evening->HandleString());
  EXPECT_EQ(Evening->Title(), "Night");
  EXPECT_NE(SavedSettings().find("Night"), std::string::npos);
}

TEST_F(PlaylistCommandTest, RemoveAsksWithTheSongAndSavesOnOk) {
  TVmAdmin& admin = StartWithPlaylists();
  const std::string handle = Entry(1)->HandleString();
  PlaylistCommand(admin, "remove@" + handle);  // Cancel
  EXPECT_EQ(Evening->EntryCount(), 3);
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  // The song number is padded to four digits, so song 2 reads "0002", followed by the song's name
  // from the catalogue.
  EXPECT_EQ(Fakes.Ui.Messages[0].Text, "0002 - Dvitiya\r\n\r\nRemove from playlist?");
  EXPECT_EQ(Fakes.Ui.Messages[0].Buttons, TMsgButtons::mbOkCancel);

  Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
  PlaylistCommand(admin, "remove@" + handle);
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0003"}));
  // The settings hold song tags nowhere but in playlist entries, so a missing "n0002" proves that
  // the removal was saved.
  EXPECT_EQ(SavedSettings().find("n0002"), std::string::npos);
  // The entry is gone: its handle names nothing now.
  PlaylistCommand(admin, "remove@" + handle);
  // Two boxes for three commands: the third finds no node for the handle and returns before it
  // asks.
  EXPECT_EQ(Fakes.Ui.Messages.size(), 2u);
}

TEST_F(PlaylistCommandTest, AnEntryWhoseSongLeftTheCatalogueIsRemovedByItsFileName) {
  TVmAdmin& admin = StartWithPlaylists();
  // Adds the entry to the tree by hand, because AddRecording needs a recording and the catalogue
  // has no song 777. With no name to look up, the question falls back on the last part of the
  // entry's path.
  TXMLNode* lost = Evening->Entries()->AddChild("n0777", "/media/0701-0800/0777_lost.mp3");
  Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
  PlaylistCommand(admin, "remove@" + lost->HandleString());
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  EXPECT_EQ(Fakes.Ui.Messages[0].Text, "0777 - 0777_lost.mp3\r\n\r\nRemove from playlist?");
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0002", "n0003"}));
}

TEST_F(PlaylistCommandTest, DeleteAsksAndClosesThePlaylistOnOk) {
  TVmAdmin& admin = StartWithPlaylists();
  // Opened first, so that the deletion also has to reset the open page.
  Playlists(admin).SetOpenPlaylist(Evening);
  const std::string handle = Evening->HandleString();
  PlaylistCommand(admin, "delete@" + handle);  // Cancel
  EXPECT_EQ(Playlists(admin).Playlists().size(), 2u);
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  EXPECT_EQ(Fakes.Ui.Messages[0].Text, "Delete this playlist?");

  Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
  PlaylistCommand(admin, "delete@" + handle);
  EXPECT_EQ(Playlists(admin).Playlists().size(), 1u);
  EXPECT_EQ(Playlists(admin).OpenPlaylist(), nullptr);
  // The position must go along with the playlist: Evening was at 1, and with only Favorites left a
  // remaining "1" would point past the end of the list.
  EXPECT_EQ(Playlists(admin).GetAttribute("open"), "");
  EXPECT_EQ(SavedSettings().find("Evening"), std::string::npos);
}

TEST_F(PlaylistCommandTest, ANodeGoneWhileItsBoxWasOpenIsLeftAlone) {
  TVmAdmin& admin = StartWithPlaylists();
  const std::string entry = Entry(0)->HandleString();
  const std::string playlist = Evening->HandleString();
  TVmPlaylist* evening = Evening;
  // The hook runs while the box is on screen and removes the playlist, and with it the entry in
  // question. OK is still answered, so the command has to find out after the box that its node is
  // gone instead of using a pointer it got earlier.
  Fakes.Ui.OnMessageBox = [evening] { evening->DeleteSelf(); };
  Fakes.Ui.Answers = {TMsgResult::mrOk};
  PlaylistCommand(admin, "remove@" + entry);
  EXPECT_EQ(Playlists(admin).Playlists().size(), 1u);

  TVmPlaylist* other = Playlists(admin).AddPlaylist("Other");
  // The same for "delete": the playlist disappears during its own question, and the command must
  // not delete it a second time or take Favorites in its place.
  Fakes.Ui.OnMessageBox = [other] { other->DeleteSelf(); };
  Fakes.Ui.Answers = {TMsgResult::mrOk};
  PlaylistCommand(admin, "delete@" + other->HandleString());
  EXPECT_EQ(Playlists(admin).Playlists().size(), 1u);
  // Both boxes did open, so the nodes went away during the question and not before it.
  EXPECT_EQ(Fakes.Ui.Messages.size(), 2u);
}

TEST_F(PlaylistCommandTest, UpAndDownMoveEntriesWithinTheirPlaylistAndSaveAtOnce) {
  TVmAdmin& admin = StartWithPlaylists();
  // The order as the settings file on disk holds it.
  const auto savedOrder = [this] {
    TCompressedXmlFile saved;
    saved.Open(DataFile("setup.db"));
    // Child(1) is Evening, because Favorites comes first in the file.
    const TXMLNode* songs = saved.FindChild("playlists")->Child(1)->FindChild("songs");
    std::vector<std::string> tags;
    for (int i = 0; i < songs->Count(); ++i) tags.push_back(songs->Child(i)->Tag);
    return tags;
  };
  // A handle belongs to the entry and not to its position, so these two stay valid through the
  // moves. With 1, 2, 3 at the start, "up" on 3 gives 1, 3, 2, then "down" on 1 gives 3, 1, 2, and
  // "dn" on 1 gives 3, 2, 1.
  const std::string first = Entry(0)->HandleString();
  const std::string last = Entry(2)->HandleString();
  // At either end a move does nothing; it does not wrap round to the other end.
  PlaylistCommand(admin, "up@" + first);  // already first
  PlaylistCommand(admin, "dn@" + last);   // already last
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0002", "n0003"}));
  PlaylistCommand(admin, "up@" + last);
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0003", "n0002"}));
  EXPECT_EQ(savedOrder(), EntryTags());
  PlaylistCommand(admin, "down@" + first);
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0003", "n0001", "n0002"}));
  EXPECT_EQ(savedOrder(), EntryTags());
  PlaylistCommand(admin, "dn@" + first);
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0003", "n0002", "n0001"}));
  EXPECT_EQ(savedOrder(), EntryTags());
}

TEST_F(PlaylistCommandTest, ExportAndImportGoThroughFileDialogs) {
  TVmAdmin& admin = StartWithPlaylists();
  const std::string filter = "Playlists (*.m3u8 *.m3u *.xspf)";
  // The test does not create the "lists" folder, so the export has to cope with a target folder
  // that is not there yet.
  const std::filesystem::path file = Folder / "lists" / "evening.xspf";
  PlaylistCommand(admin, "export@" + Evening->HandleString());  // cancelled
  Fakes.Ui.FileAnswers = {file.string()};
  admin.HandleLink("cmd:pl=export@" + Evening->HandleString());
  // The name offered comes from the playlist's title and ends in .m3u8, while the file chosen here
  // is an .xspf. Cancelled or not, the dialog is asked for in the same way.
  EXPECT_EQ(Fakes.Ui.FileDialogs,
            (std::vector<std::string>{"save|Export playlist|Evening.m3u8|" + filter,
                                      "save|Export playlist|Evening.m3u8|" + filter}));
  ASSERT_TRUE(FileExists(file));

  const std::string saved = SavedSettings();
  PlaylistCommand(admin, "import");  // cancelled
  EXPECT_EQ(SavedSettings(), saved);
  Fakes.Ui.FileAnswers = {file.string()};
  admin.HandleLink("cmd:pl=import");
  EXPECT_EQ(Fakes.Ui.FileDialogs.back(), "open|Import playlist|" + filter);
  ASSERT_EQ(Playlists(admin).Playlists().size(), 3u);
  TVmPlaylist* imported = Playlists(admin).OpenPlaylist();
  // An import is appended after the existing playlists, even when one has the same title, and
  // becomes the open one.
  ASSERT_EQ(imported, Playlists(admin).Playlists()[2]);
  EXPECT_EQ(imported->Title(), "Evening");
  ASSERT_EQ(imported->EntryCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(imported->Entries()->Child(i)->Tag, Entry(i)->Tag);
    EXPECT_EQ(imported->Entries()->Child(i)->Text, Entry(i)->Text);
  }
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  EXPECT_EQ(Fakes.Ui.Messages[0].Text, "Imported \"Evening\": matched 3 of 3\r\n");
  // The path of song 3 now stands in the file at least twice, once for each "Evening", so its
  // first and last places differ. This also fails if the path is not found, since both searches
  // would then return npos.
  EXPECT_NE(SavedSettings().find(Entry(2)->Text), SavedSettings().rfind(Entry(2)->Text));
  EXPECT_NE(admin.PlaylistPaneText().find("cmd:pl=export@" + imported->HandleString()),
            std::string::npos);
}

TEST_F(PlaylistCommandTest, ImportReadsTheFileWhileTheWindowGoesOnBusy) {
  TVmAdmin& admin = StartWithPlaylists();
  // A pipe gives its text only when a writer comes: here the window's messages, which must run
  // while the file is read. Should they not, a stand-in writes after a while so that the test
  // ends and fails rather than hangs.
  const std::filesystem::path pipe = Folder / "slow.m3u8";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string text = "#EXTM3U\n#PLAYLIST:Slow\n" +
                           Recording(3)->LocalFileName(TMediaLayout::mlCurrent).string() + "\n";
  std::mutex mutex;
  std::condition_variable written;
  bool done = false;
  // Runs on either thread and takes the mutex itself once the text is written, so a caller must
  // not hold it. The close matters as much as the write: without it the reader gets no end of file
  // and goes on waiting.
  const auto write = [&](int flags) {
    const int fd = open(pipe.c_str(), O_WRONLY | flags);
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::lock_guard lock(mutex);
    done = true;
    written.notify_all();
  };
  std::thread standIn([&] {
    std::unique_lock lock(mutex);
    // The predicate covers a writer that was done before the wait began as well as a wake-up
    // without cause. It is true in the normal case, and the thread ends without touching the pipe.
    if (written.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
    // The lock has to go first: write() locks the same mutex, which is not recursive. With flags
    // of 0 the open then waits for a reader instead of failing.
    lock.unlock();
    write(0);
  });
  bool busyMeanwhile = true;
  bool wroteMeanwhile = false;
  Fakes.Ui.OnProcessMessages = [&] {
    // One call with the admin not busy turns this false for good. It would stay true if no
    // messages ran at all, which is why wroteMeanwhile is checked beside it.
    busyMeanwhile = busyMeanwhile && admin.IsBusy();
    // Until the worker opens the pipe there is no reader, and the open fails at once.
    if (!wroteMeanwhile) write(O_NONBLOCK);
    const std::lock_guard lock(mutex);
    wroteMeanwhile = done;
  };
  Fakes.Ui.FileAnswers = {pipe.string()};
  admin.HandleLink("cmd:pl=import");
  // Joined before the checks, because the thread uses this function's locals and an ASSERT that
  // fails returns at once; destroying a thread that was not joined ends the program.
  standIn.join();

  EXPECT_TRUE(wroteMeanwhile);
  EXPECT_TRUE(busyMeanwhile);
  EXPECT_FALSE(admin.IsBusy());
  ASSERT_EQ(Playlists(admin).Playlists().size(), 3u);
  EXPECT_EQ(Playlists(admin).OpenPlaylist()->Title(), "Slow");
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  // The pipe named one file, that of song 3, so the count is 1 of 1. The title comes from the
  // #PLAYLIST line.
  EXPECT_EQ(Fakes.Ui.Messages[0].Text, "Imported \"Slow\": matched 1 of 1\r\n");
}

TEST_F(PlaylistCommandTest, ARefusedImportTellsWhyAndChangesNothing) {
  TVmAdmin& admin = StartWithPlaylists();
  std::string deep = "<playlist>";
  // Opens 30000 elements inside one another and closes none. That is far beyond the 256 levels the
  // reader accepts, so it gives up on depth and does not get as far as the missing end tags.
  for (int i = 0; i < 30000; ++i) deep += "<a>";
  const std::filesystem::path file = Folder / "deep.xspf";
  WriteBytes(file, deep);
  const std::string saved = SavedSettings();
  Fakes.Ui.FileAnswers = {file.string()};
  try {
    PlaylistCommand(admin, "import");
    // Reached when nothing was thrown; without it a successful import would skip the handler and
    // pass this point unnoticed.
    ADD_FAILURE() << "imported";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot read " + file.string() + ": elements nested more than 256 deep");
  }
  // The busy state has to end on the way out of an exception too, or later commands such as "add"
  // would be refused.
  EXPECT_FALSE(admin.IsBusy());
  EXPECT_EQ(Playlists(admin).Playlists().size(), 2u);
  EXPECT_EQ(SavedSettings(), saved);
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
}

TEST_F(PlaylistCommandTest, LoopAndFocusAreStoredAtOnceAndShownInTurn) {
  TVmAdmin& admin = StartWithPlaylists();
  // The text of the link is the present state and not the one a click would lead to, so a toggle
  // has to change it at once.
  const auto shows = [&admin](const std::string& verb, const std::string& answer) {
    return admin.PlaylistPaneText().find("<a href=\"cmd:pl=" + verb + "\">" + answer + "</a>") !=
           std::string::npos;
  };
  EXPECT_TRUE(shows("loop", "NO"));
  EXPECT_TRUE(shows("focus", "YES"));
  PlaylistCommand(admin, "loop");
  PlaylistCommand(admin, "focus");
  EXPECT_TRUE(shows("loop", "YES"));
  EXPECT_TRUE(shows("focus", "NO"));
  TCompressedXmlFile saved;
  saved.Open(DataFile("setup.db"));
  EXPECT_EQ(saved.ChildText("LoopPL"), "1");
  EXPECT_EQ(saved.ChildText("FocusPL"), "0");
  PlaylistCommand(admin, "loop");
  EXPECT_TRUE(shows("loop", "NO"));
  // Opened again to read the file as the second toggle left it. Switching off stores "0" rather
  // than dropping the element.
  saved.Open(DataFile("setup.db"));
  EXPECT_EQ(saved.ChildText("LoopPL"), "0");
}

TEST_F(PlaylistCommandTest, TheLoopLinkChangesTheSettingAsThePlayOptionsDo) {
  TVmAdmin& admin = StartWithPlaylists();
  admin.HandleLink("cmd:pl=loop");
  EXPECT_TRUE(admin.Settings().LoopPL());
  // The first two codes come from changing the setting and the last from the link. The direct call
  // below sends the same first two and no Playlist.
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::PlayOptions, TSeen::Buttons, TSeen::Playlist}));
  Notifications.clear();
  admin.SetLoopPlaylist(false);
  EXPECT_FALSE(admin.Settings().LoopPL());
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::PlayOptions, TSeen::Buttons}));
}

TEST_F(PlaylistCommandTest, PlaylistsSurviveARestartByteForByte) {
  TVmAdmin& admin = StartWithPlaylists();
  PlaylistCommand(admin, "up@" + Entry(2)->HandleString());
  PlaylistCommand(admin, "open@" + Evening->HandleString());
  PlaylistCommand(admin, "loop");
  PlaylistCommand(admin, "focus");
  Stop();
  // Read after Stop(), so that whatever the shutdown writes is part of the bytes compared at the
  // end.
  const std::string first = ReadBytes(DataFile("setup.db"));

  TVmAdmin& again = Start();
  TVmPlaylists& playlists = *again.Settings().Playlists();
  ASSERT_EQ(playlists.Playlists().size(), 2u);
  // The old pointer belonged to the first run. The helpers below work through this member, so it
  // is renewed before they are called; that an open playlist is found also shows that the open
  // page was kept.
  Evening = playlists.OpenPlaylist();
  ASSERT_NE(Evening, nullptr);
  EXPECT_EQ(Evening->Title(), "Evening");
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0003", "n0002"}));
  EXPECT_EQ(Entry(1)->Text, Recording(3)->LocalFileName(TMediaLayout::mlCurrent).string());
  EXPECT_TRUE(again.Settings().LoopPL());
  EXPECT_FALSE(again.Settings().FocusPL());
  Stop();
  // A start and a stop with no change between them must reproduce the file exactly, down to the
  // order of entries and the attributes.
  EXPECT_EQ(ReadBytes(DataFile("setup.db")), first);
}

TEST_F(PlaylistCommandTest, ViewShowsTheSong) {
  TVmAdmin& admin = StartWithPlaylists();
  // The handle is that of a song and not of an entry, so the command does not depend on the song
  // being in a playlist.
  PlaylistCommand(admin, "view@" + Song(2)->HandleString());
  EXPECT_EQ(admin.CurrentSong(), Song(2));
}

TEST_F(PlaylistCommandTest, RandomAddsTheOneDownloadedSongMissing) {
  TVmAdmin& admin = StartWithPlaylists();
  // Takes out song 3. It is then the one song with a file that Evening lacks, so the random choice
  // has a single possible outcome.
  Evening->Entries()->DeleteChild(2);
  PlaylistCommand(admin, "random@" + Evening->HandleString());
  EXPECT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0002", "n0003"}));
  const std::string tree = admin.Settings().AsText("\t");
  // Every song with a file is now in the playlist, so there is nothing left to draw, and no
  // duplicate may be added.
  PlaylistCommand(admin, "random@" + Evening->HandleString());
  EXPECT_EQ(admin.Settings().AsText("\t"), tree);
}

TEST_F(PlaylistCommandTest, AddOpensTheWindowForTheNamedRecordingAndAnnouncesTheChange) {
  TVmAdmin& admin = StartWithPlaylists();
  TXMLNode* favorites = Playlists(admin).Playlists()[0];
  // The hook plays the user's part while the window is open. It gets plain nodes from the fake,
  // hence the casts back to the playlist types.
  Fakes.Ui.OnAddToPlaylist = [favorites](TXMLNode* recording, TXMLNode* playlists) {
    // The user clicks the first playlist's link.
    dynamic_cast<TVmPlaylists*>(playlists)->FollowAddLink(favorites->HandleString(),
                                                          *dynamic_cast<TVmMedia*>(recording));
  };
  PlaylistCommand(admin, "add@" + Recording(1, 1)->HandleString());
  ASSERT_EQ(Fakes.Ui.AddToPlaylistOpened, (std::vector<TXMLNode*>{Recording(1, 1)}));
  EXPECT_EQ(dynamic_cast<TVmPlaylist*>(favorites)->EntryCount(), 1);
  // The entry's own announcement, then the command's.
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Playlist, TSeen::Playlist}));
}

TEST_F(PlaylistCommandTest, AddWithoutARecordingOrWhileBusyOpensNothing) {
  TVmAdmin& admin = StartWithPlaylists();
  // Without a handle the command means the recording that plays now, and there is none.
  PlaylistCommand(admin, "add");  // nothing has played
  {
    // The guard announces Busy when it is made and again when its block ends, which accounts for
    // the two codes expected below. The inner braces are needed so that the second one is sent
    // before the check.
    const TBusyGuard busy(admin);
    PlaylistCommand(admin, "add@" + Recording(1, 0)->HandleString());
    admin.AddCurrentToPlaylist(Recording(1, 0));
    EXPECT_FALSE(admin.HasCurrentRecording());
  }
  EXPECT_TRUE(Fakes.Ui.AddToPlaylistOpened.empty());
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Busy, TSeen::Busy}));
}

TEST_F(PlaylistCommandTest, PlayNStartsTheEntryAndMakesTheOpenPlaylistThePlayingOne) {
  TVmAdmin& admin = StartWithPlaylists();
  PlaylistCommand(admin, "open@" + Evening->HandleString());
  Forget();
  // The handle names the recording and not the entry. The command looks for it in the open
  // playlist, so Evening had to be opened first.
  PlaylistCommand(admin, "play_n@" + Recording(2)->HandleString());
  EXPECT_EQ(Fakes.Mci.Commands, StartCommands(Recording(2)));
  EXPECT_EQ(admin.Player().PlayingPlaylist(), Evening);
  EXPECT_EQ(admin.Player().CurrentEntry(), Recording(2));
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_FALSE(admin.IsBusy());
  const std::vector<TSeen> codes = Codes();
  // Only the last three codes are compared, so this check comes first: with fewer codes, end() - 3
  // would lie before the start of the vector.
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(std::vector<TSeen>(codes.end() - 3, codes.end()),
            (std::vector<TSeen>{TSeen::Playlist, TSeen::Buttons, TSeen::Busy}));
  EXPECT_TRUE(PaneHas(admin, "<tr valign=top bgcolor=\"yellow\" ><td>\r\n<li>\r\n2 (2) "));

  // The playlist goes on from there at the end of the entry.
  Forget();
  EndOfRecording(admin);
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(3));
  EXPECT_TRUE(PaneHas(admin, "<tr valign=top bgcolor=\"yellow\" ><td>\r\n<li>\r\n3 (3) "));
}

TEST_F(PlaylistCommandTest, PlayNInAnotherPlaylistKeepsThePlayingOne) {
  TVmAdmin& admin = StartWithPlaylists();
  TVmPlaylist* favorites = Playlists(admin).Playlists()[0];
  // The second recording of song 1. Evening holds the first one, so the song is in both playlists
  // but the recording is not.
  favorites->AddRecording(*Recording(1, 1));
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  PlaylistCommand(admin, "open@" + favorites->HandleString());
  PlaylistCommand(admin, "play_n@" + Recording(1, 1)->HandleString());
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 1));
  EXPECT_EQ(admin.Player().PlayingPlaylist(), Evening);
  // Neither page shows a playing row: Favorites does not play, Evening does not hold it.
  EXPECT_FALSE(PaneHas(admin, "bgcolor=\"yellow\""));
  PlaylistCommand(admin, "close");
  // 0/3 means that Evening is the playing playlist while none of its three entries is the current
  // one. That is also why the next step forward below lands on its first entry.
  EXPECT_TRUE(PaneHas(admin, "<tr valign=top bgcolor=yellow><td>\r\n<h3>2. Evening (0/3) "));
  EXPECT_TRUE(PaneHas(admin, "<tr valign=top><td>\r\n<h3>1. Favorites (1) "));
  // Next starts Evening from its first entry.
  EXPECT_TRUE(admin.Player().PlayNext(1));
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 0));
}

TEST_F(PlaylistCommandTest, PlayallPlaysInOrderAndStopsAfterTheLastUnlessLooping) {
  TVmAdmin& admin = StartWithPlaylists();
  Forget();
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  EXPECT_EQ(Fakes.Mci.Commands, StartCommands(Recording(1, 0)));
  EXPECT_EQ(admin.Player().PlayingPlaylist(), Evening);
  EXPECT_FALSE(admin.IsBusy());
  EndOfRecording(admin);
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(2));
  EXPECT_TRUE(PaneHas(admin, "<tr valign=top bgcolor=yellow><td>\r\n<h3>2. Evening (2/3) "));
  EXPECT_TRUE(admin.Player().CanNavigate(1));
  EndOfRecording(admin);
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(3));
  EXPECT_FALSE(admin.Player().CanNavigate(1));
  Forget();
  EndOfRecording(admin);
  // At the end of the last entry the poll is followed by stop and close and no new open, so the
  // player shuts down instead of starting over.
  EXPECT_EQ(Fakes.Mci.Commands,
            (std::vector<std::string>{"status mySound mode", "stop mySound", "close mySound"}));
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  EXPECT_FALSE(PaneHas(admin, "bgcolor=yellow"));

  PlaylistCommand(admin, "loop");
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  // With looping on, one step back from the first entry leads to the last, and the end of the last
  // leads to the first again.
  EXPECT_TRUE(admin.Player().PlayNext(-1));
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(3));
  EndOfRecording(admin);
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 0));
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
}

TEST_F(PlaylistCommandTest, PlayallStartsAtTheFirstEntryWhateverPlayedBefore) {
  TVmAdmin& admin = StartWithPlaylists();
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  // Moves on to the second entry, so a command that resumed at the old position would be caught.
  admin.Player().PlayNext(1);
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 0));
  EXPECT_EQ(admin.Player().CurrentEntry(), Recording(1, 0));
}

// Looping is off here, yet the single entry starts again at its end and for every direction,
// unlike the three entries above, which stop after the last.
TEST_F(PlaylistCommandTest, AOneEntryPlaylistReplaysItself) {
  TVmAdmin& admin = StartWithPlaylists();
  TVmPlaylist* solo = Playlists(admin).AddPlaylist("Solo");
  solo->AddRecording(*Recording(1, 1));
  PlaylistCommand(admin, "playall@" + solo->HandleString());
  Forget();
  EndOfRecording(admin);
  // One status query from the poll, then the usual start of the same file.
  std::vector<std::string> expected{"status mySound mode"};
  for (const std::string& command : StartCommands(Recording(1, 1))) expected.push_back(command);
  EXPECT_EQ(Fakes.Mci.Commands, expected);
  for (int direction : {0, -1, 1}) {
    EXPECT_TRUE(admin.Player().CanNavigate(direction)) << direction;
    Forget();
    EXPECT_TRUE(admin.Player().PlayNext(direction)) << direction;
    EXPECT_EQ(Fakes.Mci.Commands, StartCommands(Recording(1, 1))) << direction;
  }
}

TEST_F(PlaylistCommandTest, AfterTheCurrentEntryIsRemovedNextStartsTheFirstAndPreviousTheLast) {
  TVmAdmin& admin = StartWithPlaylists();
  // With its entry removed, the player has no position in the playlist. Forward then means the
  // first entry with or without looping, while backward has a target only when looping, namely the
  // last entry.
  const struct {
    const char* Name;
    int Direction;
    bool Loop;
    TVmMedia* Expected;  // none: the player stops
  } cases[] = {
      {"next", 1, false, Recording(1, 0)},
      {"next, looping", 1, true, Recording(1, 0)},
      {"previous", -1, false, nullptr},
      {"previous, looping", -1, true, Recording(3)},
  };
  for (const auto& c : cases) {
    // Filled anew in each round, because the round before removed the entry of song 2.
    Evening->Entries()->Clear();
    for (TVmMedia* recording : {Recording(1, 0), Recording(2), Recording(3)})
      Evening->AddRecording(*recording);
    admin.Settings().SetLoopPL(c.Loop);
    PlaylistCommand(admin, "playall@" + Evening->HandleString());
    admin.Player().PlayNext(1);
    ASSERT_EQ(admin.Player().CurrentEntry(), Recording(2)) << c.Name;
    Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
    PlaylistCommand(admin, "remove@" + Entry(1)->HandleString());
    ASSERT_EQ(EntryTags(), (std::vector<std::string>{"n0001", "n0003"})) << c.Name;
    // The removed entry plays on until the user moves.
    EXPECT_EQ(admin.PlayerState(), mpPlaying) << c.Name;
    EXPECT_EQ(admin.Player().CurrentRecording(), Recording(2)) << c.Name;
    // CanNavigate has to agree with what PlayNext then does, or a button would be enabled for a
    // step that stops the player.
    EXPECT_EQ(admin.Player().CanNavigate(c.Direction), c.Expected != nullptr) << c.Name;

    EXPECT_EQ(admin.Player().PlayNext(c.Direction), c.Expected != nullptr) << c.Name;
    EXPECT_EQ(admin.Player().CurrentRecording(), c.Expected) << c.Name;
    EXPECT_EQ(admin.PlayerState(), c.Expected != nullptr ? mpPlaying : mpClosed) << c.Name;
  }
}

TEST_F(PlaylistCommandTest, PlayallOnAPlaylistWithoutFilesStopsThePlayer) {
  TVmAdmin& admin = StartWithPlaylists();
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  // The files go while the first recording plays, so the second "playall" finds no entry it could
  // start. It must end the running play rather than leave it going under the old playlist.
  for (TVmMedia* recording : {Recording(1, 0), Recording(2), Recording(3)})
    DeleteFile(recording->LocalFileName(TMediaLayout::mlCurrent));
  Forget();
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  EXPECT_EQ(Fakes.Mci.Commands, (std::vector<std::string>{"stop mySound", "close mySound"}));
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  EXPECT_EQ(admin.Player().CurrentRecording(), nullptr);
  EXPECT_FALSE(admin.Player().CanNavigate(0));
}

TEST_F(PlaylistCommandTest, DeletingThePlayingPlaylistLetsItsRecordingPlayOnAlone) {
  TVmAdmin& admin = StartWithPlaylists();
  TVmPlaylist* other = Playlists(admin).AddPlaylist("Other");
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  // Another playlist goes without touching the play.
  Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
  PlaylistCommand(admin, "delete@" + other->HandleString());
  EXPECT_EQ(admin.Player().PlayingPlaylist(), Evening);

  // Queued before Forget(), which leaves the answers alone; the deletion below uses it up.
  Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
  Forget();
  PlaylistCommand(admin, "delete@" + Evening->HandleString());
  EXPECT_EQ(Playlists(admin).Playlists().size(), 1u);
  EXPECT_TRUE(Fakes.Mci.Commands.empty());
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  // The recording and the entry are separate states: the recording stays current and plays on, but
  // it no longer has a place in a playlist, so there is nowhere to navigate to.
  EXPECT_EQ(admin.Player().CurrentEntry(), nullptr);
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 0));
  for (int direction : {0, -1, 1}) EXPECT_FALSE(admin.Player().CanNavigate(direction)) << direction;
  EXPECT_FALSE(PaneHas(admin, "bgcolor=yellow"));
  // Its end stops the player, as for any recording played alone.
  EndOfRecording(admin);
  EXPECT_EQ(admin.PlayerState(), mpClosed);
}

TEST_F(PlaylistCommandTest, PlayStartsTheRecordingAloneAndLeavesPlaylistPlay) {
  TVmAdmin& admin = StartWithPlaylists();
  PlaylistCommand(admin, "playall@" + Evening->HandleString());
  Forget();
  // This recording is not in Evening, and starting it by itself drops the playing playlist,
  // whereas "play_n" keeps it.
  PlaylistCommand(admin, "play@" + Recording(1, 1)->HandleString());
  EXPECT_EQ(Fakes.Mci.Commands, StartCommands(Recording(1, 1)));
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 1));
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  EXPECT_EQ(admin.Player().CurrentEntry(), nullptr);
  EXPECT_EQ(Codes().back(), TSeen::Buttons);

  // A recording whose file is missing does not become the current one: the user hears why.
  Forget();
  PlaylistCommand(admin, "play@" + Recording(2, 1)->HandleString());
  // The missing file is noticed before the device is touched, so no stop or close is sent and the
  // earlier recording stays the current one.
  EXPECT_TRUE(Fakes.Mci.Commands.empty());
  EXPECT_EQ(admin.Player().CurrentRecording(), Recording(1, 1));
  EXPECT_EQ(Codes(),
            (std::vector<TSeen>{TSeen::Notice, TSeen::Song, TSeen::Buttons, TSeen::Buttons}));
}
