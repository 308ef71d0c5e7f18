/*
 * Checks the playlists node, its playlists and their entries directly, with a temporary media
 * folder and fake dialogs around them. Entries are matched to recordings by song tag and exact
 * file path, and whether a recording can be played or added depends on its file being there. Many
 * tests therefore place files first, then build a playlist, then compare entries, links or the
 * save and change counters. PlaylistOf fills a playlist without AddRecording, which lets a test
 * start from entries that the normal way in would not make.
 */
#include <gtest/gtest.h>

#include <set>

#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "playlists/playlists_fixture.h"
#include "playlists/vm_playlists.h"

namespace {

// Gives the song tags in entry order and keeps repeats, so a comparison also catches a song added
// twice.
std::vector<std::string> EntryTags(TVmPlaylist& playlist) {
  std::vector<std::string> tags;
  for (int i = 0; i < playlist.EntryCount(); ++i) tags.push_back(playlist.Entries()->Child(i)->Tag);
  return tags;
}

}  // namespace

TEST_F(PlaylistsTest, EnsureFavoritesMakesOnePlaylistOnlyWhenThereIsNone) {
  Playlists().EnsureFavorites();
  Playlists().EnsureFavorites();
  ASSERT_EQ(Playlists().Playlists().size(), 1u);
  EXPECT_EQ(Playlists().Playlists()[0]->Title(), "Favorites");
  EXPECT_EQ(Playlists().Playlists()[0]->Tag, "playlist");
  // One save for two calls: the second finds a playlist and neither adds nor saves.
  EXPECT_EQ(Settings.Saves, 1);

  TTestSettings other;
  auto* playlists = dynamic_cast<TVmPlaylists*>(other.ChildByPath("playlists"));
  playlists->AddPlaylist("Mine");
  // A playlist of another title is enough to hold Favorites back; the check is for an empty list,
  // not for the name.
  playlists->EnsureFavorites();
  ASSERT_EQ(playlists->Playlists().size(), 1u);
  EXPECT_EQ(playlists->Playlists()[0]->Title(), "Mine");
}

// The class depends on where an element stands: a "playlist" inside "playlists" becomes a
// TVmPlaylist, while the stray one directly under the root does not. The open attribute counts
// from 0, so "1" opens B.
TEST_F(PlaylistsTest, PlaylistsLoadAsTheirOwnClasses) {
  ASSERT_TRUE(
      Settings
          .LoadFromText(
              "<VlmSetup><playlists open=\"1\"><playlist><title>A</title></playlist>"
              "<playlist><title>B</title><songs><n0001>x</n0001></songs></playlist></playlists>"
              "<playlist><title>stray</title></playlist></VlmSetup>")
          .Ok());
  auto* playlists = dynamic_cast<TVmPlaylists*>(Settings.FindChild("playlists"));
  ASSERT_NE(playlists, nullptr);
  ASSERT_EQ(playlists->Playlists().size(), 2u);
  EXPECT_EQ(playlists->OpenPlaylist()->Title(), "B");
  EXPECT_EQ(dynamic_cast<TVmPlaylist*>(Settings.FindChild("playlist")), nullptr);
}

TEST_F(PlaylistsTest, OpenPlaylistReadsOnlyAnIndexInRange) {
  Playlists().AddPlaylist("A");
  Playlists().AddPlaylist("B");
  // With two playlists only 0 and 1 are in range. A leading zero is accepted ("01" reads as 1),
  // but a sign, a trailing space, a letter or a number too large for 64 bits gives no open
  // playlist instead of a nearby one.
  const struct {
    const char* Open;
    const char* Title;
  } cases[] = {{"", nullptr},   {"0", "A"},
               {"1", "B"},      {"2", nullptr},
               {"-1", nullptr}, {"+1", nullptr},
               {"x", nullptr},  {"1 ", nullptr},
               {"01", "B"},     {"99999999999999999999", nullptr}};
  for (const auto& c : cases) {
    Playlists().SetAttribute("open", c.Open);
    TVmPlaylist* open = Playlists().OpenPlaylist();
    if (c.Title == nullptr) {
      EXPECT_EQ(open, nullptr) << c.Open;
    } else {
      ASSERT_NE(open, nullptr) << c.Open;
      EXPECT_EQ(open->Title(), c.Title) << c.Open;
    }
  }
  // Setting writes the position as text, and null empties the attribute, which reads back as no
  // open playlist.
  Playlists().SetOpenPlaylist(Playlists().Playlists()[1]);
  EXPECT_EQ(Playlists().GetAttribute("open"), "1");
  Playlists().SetOpenPlaylist(nullptr);
  EXPECT_EQ(Playlists().GetAttribute("open"), "");
}

TEST_F(PlaylistsTest, AddingTheSameRecordingTwiceLeavesOneEntry) {
  PutOnDisk(Recording(1, 0));
  TVmPlaylist& playlist = *Playlists().AddPlaylist("Evening");
  // Taken after AddPlaylist so that only saves made by adding recordings are counted below.
  const int saves = Settings.Saves;
  EXPECT_TRUE(playlist.AddRecording(Recording(1, 0)));
  EXPECT_FALSE(playlist.AddRecording(Recording(1, 0)));
  ASSERT_EQ(playlist.EntryCount(), 1);
  const TXMLNode* entry = playlist.Entries()->Child(0);
  EXPECT_EQ(entry->Tag, "n0001");
  EXPECT_EQ(entry->Text, Recording(1, 0).LocalFileName(TMediaLayout::mlCurrent).string());
  // The refused second add neither saves nor announces a change, so both counters move once for
  // the two calls.
  EXPECT_EQ(Settings.Saves, saves + 1);
  EXPECT_EQ(Settings.Changes, 1);
  EXPECT_TRUE(playlist.ContainsRecording(Recording(1, 0)));
  // The other recording of the same song is not contained: an entry stands for one file, not for
  // the whole song.
  EXPECT_FALSE(playlist.ContainsRecording(Recording(1, 1)));
}

TEST_F(PlaylistsTest, ARecordingNotOnDiskIsAcceptedButNotAdded) {
  TVmPlaylist& playlist = *Playlists().AddPlaylist("Evening");
  // True here does not mean that an entry was made. False is the answer for a recording already
  // held, so a caller that needs to know must look at the entries.
  EXPECT_TRUE(playlist.AddRecording(Recording(2, 0)));
  EXPECT_EQ(playlist.EntryCount(), 0);
  EXPECT_EQ(Settings.Changes, 0);
}

TEST_F(PlaylistsTest, ContainsComparesTheSongAndTheExactPath) {
  TVmPlaylist& playlist = *Playlists().AddPlaylist("Evening");
  const std::string file = Recording(1, 0).LocalFileName(TMediaLayout::mlCurrent).string();
  // Tag and path must both match. The right file under another song, a path with one extra space
  // and the same recording's path in the legacy layout all fail.
  const struct {
    const char* Tag;
    std::string Text;
    bool Contains;
  } cases[] = {
      {"n0001", file, true},
      {"n0002", file, false},
      {"n0001", file + " ", false},
      {"n0001", Recording(1, 0).LocalFileName(TMediaLayout::mlLegacy).string(), false},
  };
  for (const auto& c : cases) {
    playlist.Entries()->Clear();
    playlist.Entries()->AddChild(c.Tag, c.Text);
    EXPECT_EQ(playlist.ContainsRecording(Recording(1, 0)), c.Contains) << c.Tag << " " << c.Text;
  }
}

TEST_F(PlaylistsTest, PlayableRecordingsAreTheEntriesOnDiskInOrder) {
  PutOnDisk(Recording(1, 0));
  PutOnDisk(Recording(3));
  // The five entries are: 0 song 3, on disk; 1 song 2, not on disk; 2 a song outside the
  // catalogue; 3 song 1 with a path that is none of its recordings; 4 song 1, on disk. Only 0 and
  // 4 can be played.
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(3), &Recording(2, 0)});
  AddUnknownEntry(playlist, "n0777", (Folder / "media/0701-0800/0777_gone.mp3").string());
  playlist.Entries()->AddChild("n0001", (Folder / "elsewhere.mp3").string());
  playlist.Entries()->AddChild("n0001",
                               Recording(1, 0).LocalFileName(TMediaLayout::mlCurrent).string());

  // Starts with an unrelated recording to show that the call replaces the list's content and does
  // not append to it.
  std::vector<TVmMedia*> list = {&Recording(40)};
  playlist.PlayableRecordings(list);
  EXPECT_EQ(list, (std::vector<TVmMedia*>{&Recording(3), &Recording(1, 0)}));
  TXMLNode* entries = playlist.Entries();
  EXPECT_EQ(entries->Child(0)->Link(), &Recording(3));
  EXPECT_EQ(entries->Child(1)->Link(), &Recording(2, 0));  // resolved, though not on disk
  EXPECT_EQ(entries->Child(2)->Link(), nullptr);
  EXPECT_EQ(entries->Child(3)->Link(), nullptr);

  // The index counts all entries, not just the playable ones: this recording is second in the list
  // above but has index 4. A recording without its file is still found, at 1.
  EXPECT_EQ(playlist.IndexOfRecording(&Recording(1, 0)), 4);
  EXPECT_EQ(playlist.IndexOfRecording(&Recording(2, 0)), 1);
  EXPECT_EQ(playlist.IndexOfRecording(&Recording(40)), -1);
  EXPECT_EQ(playlist.IndexOfRecording(nullptr), -1);
}

TEST_F(PlaylistsTest, IndexOfRecordingTrustsNoLinkLeftFromBefore) {
  PutOnDisk(Recording(1, 0));
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(1, 0)});
  // Plants a wrong link on the entry. The search has to resolve the entry again from its tag and
  // path, or it would report song 3 here and miss song 1.
  playlist.Entries()->Child(0)->SetLink(&Recording(3));
  EXPECT_EQ(playlist.IndexOfRecording(&Recording(3)), -1);
  EXPECT_EQ(playlist.IndexOfRecording(&Recording(1, 0)), 0);
}

TEST_F(PlaylistsTest, EntrySongNamesTheCatalogueSongOrNone) {
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(2, 0)});
  AddUnknownEntry(playlist, "n0777", "x.mp3");
  EXPECT_EQ(playlist.EntrySong(0), &Song(2));
  // An unknown song, an index past the end, a negative index and settings without a catalogue all
  // give null, so callers need no range check of their own.
  EXPECT_EQ(playlist.EntrySong(1), nullptr);
  EXPECT_EQ(playlist.EntrySong(2), nullptr);
  EXPECT_EQ(playlist.EntrySong(-1), nullptr);
  Settings.Catalogue = nullptr;
  EXPECT_EQ(playlist.EntrySong(0), nullptr);
}

TEST_F(PlaylistsTest, RandomAddsASongNotYetInThePlaylist) {
  for (TVmMedia* recording : {&Recording(1, 0), &Recording(1, 1), &Recording(2, 0), &Recording(3)})
    PutOnDisk(*recording);
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(1, 1), &Recording(2, 0)});
  for (int round = 0; round < 20; ++round) {
    // Removes what the round before added. In the first round there is no child 2 yet, and the
    // call must then leave the two fixed entries alone.
    playlist.Entries()->DeleteChild(2);
    playlist.AddRandom(Catalogue->DownloadedRecordings());
    // Song 1 is here through another recording, so only song 3 may come.
    EXPECT_EQ(EntryTags(playlist), (std::vector<std::string>{"n0001", "n0002", "n0003"}));
  }
}

TEST_F(PlaylistsTest, RandomOnAPlaylistHoldingEverySongAddsNothing) {
  PutOnDisk(Recording(1, 0));
  PutOnDisk(Recording(1, 1));
  PutOnDisk(Recording(3));
  // Song 1's second recording is on disk and not in the playlist, yet it is no candidate, since
  // its song is already there.
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(1, 0), &Recording(3)});
  const std::string before = playlist.AsText("\t");
  const int saves = Settings.Saves;
  playlist.AddRandom(Catalogue->DownloadedRecordings());
  // With no recordings to choose from, the call must return without picking, adding or saving.
  playlist.AddRandom({});
  EXPECT_EQ(playlist.AsText("\t"), before);
  EXPECT_EQ(Settings.Saves, saves);
}

TEST_F(PlaylistsTest, RandomPicksEveryCandidateSongInTime) {
  for (int song : {1, 2, 3, 40}) PutOnDisk(Recording(song));
  std::set<std::string> picked;
  // The pick is random, so the loop stops once all four songs have come up. If each is equally
  // likely, the chance of missing one in 200 rounds is about 4 * 0.75^200, far below one in a
  // billion billion.
  for (int round = 0; round < 200 && picked.size() < 4; ++round) {
    TVmPlaylist& playlist = PlaylistOf("Round", {});
    playlist.AddRandom(Catalogue->DownloadedRecordings());
    picked.insert(playlist.Entries()->Child(0)->Tag);
    // Each round needs an empty playlist, or the songs picked before would be excluded. The
    // reference is dead after this call.
    playlist.DeleteSelf();
  }
  EXPECT_EQ(picked.size(), 4u);
}

TEST_F(PlaylistsTest, DialogsChangeTheTitleOnlyForANewNonEmptyAnswer) {
  TVmPlaylist& playlist = *Playlists().AddPlaylist("Evening");
  // The cases run in order on one playlist, and only the last changes it. Answers are trimmed
  // before the comparison, so " Evening " equals the present title and counts as no change.
  const struct {
    const char* Answer;  // null: the box is cancelled
    bool Changed;
    const char* Title;
  } cases[] = {
      {nullptr, false, "Evening"},     {"", false, "Evening"},       {"   ", false, "Evening"},
      {" Evening ", false, "Evening"}, {"  Night\t", true, "Night"},
  };
  for (const auto& c : cases) {
    // A cancelled box is played by queuing no answer at all.
    if (c.Answer != nullptr) Fakes.Ui.InputAnswers.push_back(c.Answer);
    EXPECT_EQ(playlist.AskRename(Fakes.Ui), c.Changed) << (c.Answer ? c.Answer : "(cancel)");
    EXPECT_EQ(playlist.Title(), c.Title);
  }
  // The last part is the text offered for editing: the title before the final rename, not "Night".
  EXPECT_EQ(Fakes.Ui.InputPrompts.back(), "Rename playlist|New playlist title|Evening");

  // The blank answer serves the first call, which makes nothing; the second call trims its answer.
  // That leaves two playlists in all, the renamed one and "Morning".
  Fakes.Ui.InputAnswers = {"  ", " Morning "};
  EXPECT_EQ(Playlists().AskNewPlaylist(Fakes.Ui), nullptr);
  TVmPlaylist* made = Playlists().AskNewPlaylist(Fakes.Ui);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Title(), "Morning");
  EXPECT_EQ(Fakes.Ui.InputPrompts.back(), "New playlist|Title of new playlist:|");
  EXPECT_EQ(Playlists().Playlists().size(), 2u);
}

TEST_F(PlaylistsTest, HandlesNameOnlyLiveNodesOfTheirKindInTheseLists) {
  PutOnDisk(Recording(1, 0));
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(1, 0)});
  TXMLNode* entry = playlist.Entries()->Child(0);
  TVmPlaylist& gone = *Playlists().AddPlaylist("Gone");
  // Both handles are read while the nodes still exist, because DeleteSelf takes the playlist and
  // its entry away.
  const std::string goneHandle = gone.HandleString();
  const std::string goneEntry = gone.Entries()->AddChild("n0001", "x")->HandleString();
  gone.DeleteSelf();

  // Live nodes of the right kind but in another settings tree; a handle that resolves is not
  // enough, the node must also belong to these lists.
  TTestSettings other;
  auto* otherLists = dynamic_cast<TVmPlaylists*>(other.ChildByPath("playlists"));
  TVmPlaylist& foreign = *otherLists->AddPlaylist("Foreign");
  TXMLNode* foreignEntry = foreign.Entries()->AddChild("n0001", "x");

  EXPECT_EQ(Playlists().PlaylistFromHandle(playlist.HandleString()), &playlist);
  EXPECT_EQ(Playlists().EntryFromHandle(entry->HandleString()), entry);
  // Covers deleted nodes, foreign ones, catalogue nodes, other nodes of the same tree and text
  // that is no usable handle. The second loop swaps in the playlist itself, which is no entry.
  for (const std::string& handle :
       {goneHandle, goneEntry, foreign.HandleString(), foreignEntry->HandleString(),
        Song(1).HandleString(), Recording(1, 0).HandleString(), playlist.Entries()->HandleString(),
        playlist.FindChild("title")->HandleString(), Playlists().HandleString(),
        std::string("999999999"), std::string("0"), std::string(""), std::string("abc")}) {
    EXPECT_EQ(Playlists().PlaylistFromHandle(handle), nullptr) << handle;
  }
  for (const std::string& handle :
       {goneHandle, goneEntry, foreign.HandleString(), foreignEntry->HandleString(),
        Song(1).HandleString(), Recording(1, 0).HandleString(), playlist.HandleString(),
        playlist.Entries()->HandleString(), playlist.FindChild("title")->HandleString(),
        std::string("999999999"), std::string("")}) {
    EXPECT_EQ(Playlists().EntryFromHandle(handle), nullptr) << handle;
  }
}

TEST_F(PlaylistsTest, AddLinkAddsToTheNamedPlaylistOnly) {
  PutOnDisk(Recording(1, 0));
  TVmPlaylist& first = *Playlists().AddPlaylist("First");
  TVmPlaylist& second = *Playlists().AddPlaylist("Second");
  TTestSettings other;
  auto* otherLists = dynamic_cast<TVmPlaylists*>(other.ChildByPath("playlists"));
  TVmPlaylist& foreign = *otherLists->AddPlaylist("Foreign");

  // None of these names a playlist of this tree, so following them adds nothing anywhere, not even
  // to the foreign playlist whose handle is real.
  for (const std::string& link :
       {std::string("cancel"), std::string("999999999"), foreign.HandleString(),
        Song(1).HandleString(), std::string("")}) {
    Playlists().FollowAddLink(link, Recording(1, 0));
  }
  EXPECT_EQ(first.EntryCount() + second.EntryCount() + foreign.EntryCount(), 0);

  // The same recording now goes in, which shows that the link was what stopped it above.
  Playlists().FollowAddLink(second.HandleString(), Recording(1, 0));
  EXPECT_EQ(first.EntryCount(), 0);
  EXPECT_EQ(second.EntryCount(), 1);
}

TEST_F(PlaylistsTest, APlaylistWithEveryFileGoneHasNothingToPlay) {
  PutOnDisk(Recording(1, 0));
  PutOnDisk(Recording(3));
  TVmPlaylist& playlist = PlaylistOf("Evening", {&Recording(1, 0), &Recording(3)});
  TakeOffDisk(Recording(1, 0));
  TakeOffDisk(Recording(3));
  std::vector<TVmMedia*> list;
  playlist.PlayableRecordings(list);
  EXPECT_TRUE(list.empty());
  // Finding nothing to play removes no entries, so they can play again once their files return.
  EXPECT_EQ(playlist.EntryCount(), 2);
}
