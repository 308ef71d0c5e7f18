/*
 * Checks the HTML that the playlist module renders: the pane, as overview or as one open playlist,
 * and the page that adds a recording to a playlist. A test sets up playlists, files on disk and
 * options through the fixture, renders into a vector of lines, joins them and compares the result
 * with literal text. Links carry node handles known only at run time, so expected texts hold
 * placeholders such as {fav}, which ExpectedPage resolves from a list of name and node pairs. That
 * list must therefore be gathered after the playlists exist. Where a test loops over cases that
 * build their own state, Reset comes first in each round.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalogue/song_page.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "playlists/playlists_fixture.h"
#include "util/codecs.h"

namespace {

using THandles = std::vector<std::pair<std::string, const TXMLNode*>>;

// Matches the state in which neither option has been set: FocusPL shows YES and LoopPL shows NO.
// These lines close the pane in both views, so the text has no final newline.
const char* const kOptionsDefault =
    "<p><li>Auto-view playlist songs: \n"
    "<a href=\"cmd:pl=focus\">YES</a>\n"
    "<p><li>Loop playlist: \n"
    "<a href=\"cmd:pl=loop\">NO</a>";

// Leaves the table open: a case appends its rows and then the closing tag itself.
const char* const kOverviewTop =
    "<h2><img src=fav.png width=24 height=24 />&nbsp;Playlists [<a "
    "href=\"cmd:pl=create\">New</a>]</h2>\n"
    "<table width=100% cellspacing=0 cellpadding=5>\n";

const char* const kImportLink = "<p><li><a href=\"cmd:pl=import\">Import a playlist</a>\n";

// Favorites without entries, as the first playlist. An empty playlist gets no Play link here,
// unlike the Evening rows below.
const char* const kFavoritesRow =
    "<tr valign=top><td>\n"
    "<h3>1. Favorites (0)  &middot <a href=\"cmd:pl=open@{fav}\">Open</a>\n"
    "</h3></td></tr>\n";

}  // namespace

// Adds the playlist contents and the clean-up that several tests here share.
class PlaylistPagesTest : public PlaylistsTest {
 public:
  // Every recording on disk; Evening holds all but song 2's second.
  void PutAllOnDisk() {
    // Recording(2, 1) gets a file like the others although Evening leaves it out, so a case can
    // play something that exists but is no entry.
    for (TVmMedia* recording : {&Recording(1, 0), &Recording(1, 1), &Recording(2, 0),
                                &Recording(2, 1), &Recording(3), &Recording(40)})
      PutOnDisk(*recording);
  }
  // The order of the five entries matters: Recording(1, 1) comes second, which is where the 2 in
  // "2/5" comes from. Call this after EnsureFavorites when the page should number Evening as 2.
  TVmPlaylist& Evening() {
    return PlaylistOf("Evening", {&Recording(1, 0), &Recording(1, 1), &Recording(2, 0),
                                  &Recording(3), &Recording(40)});
  }
  // Brings playlists, media files and the two options back to a bare start, so that one case can't
  // colour the next. Nodes gathered before this call belong to the old state and have to be looked
  // up again.
  void Reset() {
    // This also has to leave no playlist open: the title test opens one in each round and expects
    // the overview again at the start of the next.
    Playlists().Clear();
    // A missing folder is no error for remove_all, so this also works before anything was put on
    // disk.
    std::filesystem::remove_all(Folder / "media");
    // The nodes are deleted rather than set to a value, so the page has to fall back on its
    // defaults. A node that was never made is skipped.
    for (const char* option : {"LoopPL", "FocusPL"})
      if (TXMLNode* node = Settings.FindChild(option)) node->DeleteSelf();
  }
  std::string Pane(const TPlaylistPlay& play) {
    std::vector<std::string> lines;
    Playlists().RenderPlaylistPane(play, lines);
    return JoinLines(lines);
  }
};

namespace {

// One state of the pane and its page. State is made inside Build, not while the table is filled,
// because Reset runs later and would wipe it.
struct TPaneCase {
  const char* Name;
  // Builds the playlists and the player's state; names the nodes whose handles the page holds.
  std::function<TPlaylistPlay(PlaylistPagesTest&, THandles&)> Build;
  // Page text with placeholders; the names in braces must match those that Build puts in the
  // handles.
  std::string Expected;
};

}  // namespace

TEST_F(PlaylistPagesTest, PaneShowsTheOverviewOrTheOpenPlaylistLineByLine) {
  const TPaneCase cases[] = {
      {"overview with only Favorites",
       [](PlaylistPagesTest& t, THandles& h) {
         t.Playlists().EnsureFavorites();
         h = {{"fav", t.Playlists().Playlists()[0]}};
         return TPlaylistPlay{};
       },
       std::string(kOverviewTop) + kFavoritesRow + "</table>\n" + kImportLink + kOptionsDefault},
      {"playing playlist at its second entry, options turned",
       [](PlaylistPagesTest& t, THandles& h) {
         t.Playlists().EnsureFavorites();
         t.PutAllOnDisk();
         TVmPlaylist& evening = t.Evening();
         // Both options are turned against their defaults, so a page that ignored the settings
         // would fail here.
         t.Settings.ChildByPath("LoopPL")->SetText("1");
         t.Settings.ChildByPath("FocusPL")->SetText("0");
         h = {{"fav", t.Playlists().Playlists()[0]}, {"evening", &evening}};
         // Recording(1, 1) is entry 2 of 5, hence "2/5" in the row.
         return TPlaylistPlay{&evening, &t.Recording(1, 1), true};
       },
       std::string(kOverviewTop) + kFavoritesRow +
           "<tr valign=top bgcolor=yellow><td>\n"
           "<h3>2. Evening (2/5)  &middot <a href=\"cmd:pl=open@{evening}\">Open</a>\n"
           " &middot <a href=\"cmd:pl=playall@{evening}\">Play</a>\n"
           "</h3></td></tr>\n"
           "</table>\n" +
           kImportLink +
           "<p><li>Auto-view playlist songs: \n"
           "<a href=\"cmd:pl=focus\">NO</a>\n"
           "<p><li>Loop playlist: \n"
           "<a href=\"cmd:pl=loop\">YES</a>"},
      {"playing playlist while a recording of no entry plays",
       [](PlaylistPagesTest& t, THandles& h) {
         t.Playlists().EnsureFavorites();
         t.PutAllOnDisk();
         TVmPlaylist& evening = t.Evening();
         h = {{"fav", t.Playlists().Playlists()[0]}, {"evening", &evening}};
         // Recording(2, 1) is not in Evening, so the position is 0 and the row reads "0/5". The
         // row stays yellow even with the last field false: in the overview the colour follows the
         // playlist, not the player's activity.
         return TPlaylistPlay{&evening, &t.Recording(2, 1), false};
       },
       std::string(kOverviewTop) + kFavoritesRow +
           "<tr valign=top bgcolor=yellow><td>\n"
           "<h3>2. Evening (0/5)  &middot <a href=\"cmd:pl=open@{evening}\">Open</a>\n"
           " &middot <a href=\"cmd:pl=playall@{evening}\">Play</a>\n"
           "</h3></td></tr>\n"
           "</table>\n" +
           kImportLink + kOptionsDefault},
      {"open empty playlist (the first: no Rename, no Delete)",
       [](PlaylistPagesTest& t, THandles& h) {
         t.Playlists().EnsureFavorites();
         // With a playlist open the pane shows its entries instead of the overview, even when
         // there are none.
         t.Playlists().SetOpenPlaylist(t.Playlists().Playlists()[0]);
         h = {{"fav", t.Playlists().Playlists()[0]}};
         return TPlaylistPlay{};
       },
       std::string("<a href=\"cmd:pl=close\">Show all playlists</a>\n"
                   "<h2><img src=fav.png width=24 height=24 />&nbsp;Favorites</h2>\n"
                   "<li>This playlist is empty. Songs can be added to playlists from their own "
                   "details page.\n"
                   "<p><li><a href=\"cmd:pl=random@{fav}\">Add a random song to this "
                   "playlist</a>\n"
                   "<p><li><a href=\"cmd:pl=export@{fav}\">Export this playlist</a>\n") +
           kOptionsDefault},
      {"open playlist: playing, missing, unknown and plain entries",
       [](PlaylistPagesTest& t, THandles& h) {
         t.Playlists().EnsureFavorites();
         // Only the recordings of the first and last entries get files. The second entry's stays
         // absent, so its row is grey and has no Play link.
         t.PutOnDisk(t.Recording(1, 0));
         t.PutOnDisk(t.Recording(3));
         TVmPlaylist& evening = t.PlaylistOf("Evening", {&t.Recording(1, 0), &t.Recording(2, 0)});
         // No song matches 0777, so the row falls back on the number and the file name and has
         // neither Play nor View. The & in the name checks that file names are escaped too.
         t.AddUnknownEntry(evening, "n0777",
                           (t.Folder / "media/0701-0800/0777_lost&found.mp3").string());
         // Added as a bare node with a number and a path, yet the page must still find the
         // recording and its song, and offer Play and View.
         evening.Entries()->AddChild(
             "n0003", t.Recording(3).LocalFileName(TMediaLayout::mlCurrent).string());
         t.Playlists().SetOpenPlaylist(&evening);
         TXMLNode* entries = evening.Entries();
         // The digit in a handle name is the entry's position, not the song number: r4 and s4
         // stand for recording 3 and song 3. Play links carry the recording, View links the song,
         // and Remove and Move links the entry itself. There is no r2, r3 or s3 because those rows
         // have no such link.
         h = {{"evening", &evening},     {"e1", entries->Child(0)}, {"e2", entries->Child(1)},
              {"e3", entries->Child(2)}, {"e4", entries->Child(3)}, {"r1", &t.Recording(1, 0)},
              {"r4", &t.Recording(3)},   {"s1", &t.Song(1)},        {"s2", &t.Song(2)},
              {"s4", &t.Song(3)}};
         return TPlaylistPlay{&evening, &t.Recording(1, 0), true};
       },
       std::string("<a href=\"cmd:pl=close\">Show all playlists</a>\n"
                   "<h2><img src=fav.png width=24 height=24 />&nbsp;Evening [<a "
                   "href=\"cmd:pl=playall@{evening}\">Play</a>]</h2>\n"
                   "<table width=\"100%\" cellspacing=0 cellpadding=5>\n"
                   "<tr valign=top bgcolor=\"yellow\" ><td>\n"
                   "<li>\n"
                   "1 (1) \n"
                   "Prathama\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=play_n@{r1}\">Play</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=view@{s1}\">View</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=remove@{e1}\">Remove</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=dn@{e1}\">Move down</a>\n"
                   "</td></td>\n"
                   "<tr valign=top bgcolor=\"#E0E0E0\" ><td>\n"
                   "<li>\n"
                   "2 (2) \n"
                   "Dvitiya\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=view@{s2}\">View</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=remove@{e2}\">Remove</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=up@{e2}\">Move up</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=dn@{e2}\">Move down</a>\n"
                   "</td></td>\n"
                   "<tr valign=top bgcolor=\"#E0E0E0\" ><td>\n"
                   "<li>\n"
                   "3 (0777) \n"
                   "0777_lost&amp;found.mp3\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=remove@{e3}\">Remove</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=up@{e3}\">Move up</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=dn@{e3}\">Move down</a>\n"
                   "</td></td>\n"
                   "<tr valign=top><td>\n"
                   "<li>\n"
                   "4 (3) \n"
                   "Tritiya\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=play_n@{r4}\">Play</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=view@{s4}\">View</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=remove@{e4}\">Remove</a>\n"
                   " &middot; \n"
                   "<a href=\"cmd:pl=up@{e4}\">Move up</a>\n"
                   "</td></td>\n"
                   "</table>\n"
                   "<p><li><a href=\"cmd:pl=random@{evening}\">Add a random song to this "
                   "playlist</a>\n"
                   "<p><li><a href=\"cmd:pl=downloadall@{evening}\">Download all</a>\n"
                   "<p><li><a href=\"cmd:pl=export@{evening}\">Export this playlist</a>\n"
                   "<p><li><a href=\"cmd:pl=rename@{evening}\">Rename this playlist</a>\n"
                   "<p><li><a href=\"cmd:pl=delete@{evening}\">Delete this playlist</a>\n") +
           kOptionsDefault},
  };
  for (const TPaneCase& c : cases) {
    Reset();
    THandles handles;
    // Build runs in a statement of its own so that the handles are filled before ExpectedPage
    // reads them.
    const TPlaylistPlay play = c.Build(*this, handles);
    EXPECT_EQ(Pane(play), ExpectedPage(c.Expected, handles)) << c.Name;
  }
}

TEST_F(PlaylistPagesTest, AnEntryIsYellowOnlyWhileItsPlaylistPlaysItAndThePlayerIsActive) {
  // With all files present, no row is grey for a missing file, and the colour depends on the play
  // state alone.
  PutAllOnDisk();
  Playlists().EnsureFavorites();
  TVmPlaylist& evening = Evening();
  TVmPlaylist& other = PlaylistOf("Other", {});
  Playlists().SetOpenPlaylist(&evening);
  // Unlike the table above, this one points at live playlists, so the loop must not call Reset.
  const struct {
    const char* Name;
    TPlaylistPlay Play;
    // Whether the row of the first entry, Recording(1, 0), is expected to be yellow.
    bool Yellow;
  } cases[] = {
      {"playing", {&evening, &Recording(1, 0), true}, true},
      {"player stopped", {&evening, &Recording(1, 0), false}, false},
      {"another playlist plays", {&other, &Recording(1, 0), true}, false},
      {"single recording play", {nullptr, &Recording(1, 0), true}, false},
      {"nothing current", {&evening, nullptr, true}, false},
  };
  for (const auto& c : cases) {
    const std::string pane = Pane(c.Play);
    // Compared with the raw pane, without ExpectedPage, so the line ends are spelled out as \r\n.
    EXPECT_EQ(
        pane.find("<tr valign=top bgcolor=\"yellow\" ><td>\r\n<li>\r\n1 (1) ") != std::string::npos,
        c.Yellow)
        << c.Name;
    // The first and last match coincide when there is exactly one, and both are npos when there is
    // none, so this fails as soon as two rows are yellow.
    EXPECT_EQ(pane.find("bgcolor=\"yellow\""), pane.rfind("bgcolor=\"yellow\"")) << c.Name;
  }
}

TEST_F(PlaylistPagesTest, AddPageOffersEveryPlaylistThatLacksTheRecording) {
  PutOnDisk(Recording(1, 0));
  Playlists().EnsureFavorites();
  TVmPlaylist& favorites = *Playlists().Playlists()[0];
  // Neither playlist holds Recording(1, 0) yet, so both must offer a link.
  TVmPlaylist& evening = PlaylistOf("Evening", {&Recording(2, 0)});
  const std::string top =
      "<p><b>Song:</b> Prathama (1)\n"
      "<p><hr size=1></p>\n"
      "<p>Playlists:\n";
  const std::string bottom =
      "<p><hr size=1></p>\n"
      "<p><A href=\"cancel\">Cancel</a>";
  // Serves both comparisons; the second text has no placeholders left to fill. On this page a link
  // is the bare handle, without a command in front.
  const THandles handles = {{"fav", &favorites}, {"evening", &evening}};
  std::vector<std::string> lines;

  Playlists().RenderAddPage(Recording(1, 0), lines);
  EXPECT_EQ(JoinLines(lines), ExpectedPage(top +
                                               "<p><font size=+1><b>Favorites</b></font> &ndash; \n"
                                               " <a href=\"{fav}\">Add here</a>\n"
                                               "<p><font size=+1><b>Evening</b></font> &ndash; \n"
                                               " <a href=\"{evening}\">Add here</a>\n" +
                                               bottom,
                                           handles));

  // Already in every playlist: only Cancel is a link.
  favorites.AddRecording(Recording(1, 0));
  evening.AddRecording(Recording(1, 0));
  // The vector is used again, so it is emptied to keep the first page out of the second
  // comparison.
  lines.clear();
  Playlists().RenderAddPage(Recording(1, 0), lines);
  EXPECT_EQ(JoinLines(lines), ExpectedPage(top +
                                               "<p><font size=+1><b>Favorites</b></font> &ndash; \n"
                                               " Already here\n"
                                               "<p><font size=+1><b>Evening</b></font> &ndash; \n"
                                               " Already here\n" +
                                               bottom,
                                           handles));
}

// A title is what the user typed: its markup characters show as they are and take no link away.
TEST_F(PlaylistPagesTest, TitlesWithMarkupCharactersStandAsTextBesideTheirLinks) {
  // Pairs a typed title with its escaped form. The last pair shows that a typed entity is escaped
  // once more, so &amp; becomes &amp;amp; and reads on screen as it was typed.
  const struct {
    const char* Title;
    const char* Shown;
  } cases[] = {
      {"R&B <live>", "R&amp;B &lt;live&gt;"},
      {"<3 songs", "&lt;3 songs"},
      {"Say \"hi\" & go", "Say &quot;hi&quot; &amp; go"},
      {"&amp; stays typed", "&amp;amp; stays typed"},
  };
  for (const auto& c : cases) {
    Reset();
    Playlists().EnsureFavorites();
    PutOnDisk(Recording(1, 0));
    TVmPlaylist& typed = PlaylistOf(c.Title, {&Recording(1, 0)});
    const THandles handles = {{"typed", &typed}};
    const std::string shown = c.Shown;

    // The overview has to be checked before SetOpenPlaylist replaces it. The default play state
    // names no playing playlist, so the count is a plain (1) without a position. Only the fragment
    // around the title is searched for, not the whole page.
    EXPECT_NE(Pane({}).find(
                  ExpectedPage("<h3>2. " + shown +
                                   " (1)  &middot <a href=\"cmd:pl=open@{typed}\">Open</a>\n"
                                   " &middot <a href=\"cmd:pl=playall@{typed}\">Play</a>\n</h3>",
                               handles)),
              std::string::npos)
        << c.Title;

    Playlists().SetOpenPlaylist(&typed);
    EXPECT_NE(
        Pane({}).find(ExpectedPage("<h2><img src=fav.png width=24 height=24 />&nbsp;" + shown +
                                       " [<a href=\"cmd:pl=playall@{typed}\">Play</a>]</h2>\n",
                                   handles)),
        std::string::npos)
        << c.Title;

    std::vector<std::string> lines;
    // Recording(2, 0) is not in the playlist; with Recording(1, 0) the row would say "Already
    // here" and there would be no link to check beside the title.
    Playlists().RenderAddPage(Recording(2, 0), lines);
    EXPECT_NE(JoinLines(lines).find(ExpectedPage("<p><font size=+1><b>" + shown +
                                                     "</b></font> &ndash; \n"
                                                     " <a href=\"{typed}\">Add here</a>\n",
                                                 handles)),
              std::string::npos)
        << c.Title;
  }
}
