/*
 * Checks what a recording derives from its address, its song and its catalogue: the local file
 * name, the singer's name, the download status and the HTML links. Recordings are reached through
 * a catalogue built from XML text, whose MediaRoot says where files lie. Asking for a current path
 * or the download status can itself copy a file from the legacy folder, so the order of calls
 * matters in the file tests. The link tests add a fake status source for queue, downloads and
 * player, and compare the complete markup.
 */
#include "catalogue/vm_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "build_settings.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/vm_data.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"
#include "util/files.h"

namespace {

std::string Recording(const std::string& url, const std::string& singer = std::string()) {
  return RecordingText("mf", url, singer);
}

// Stands in for the queue and the player. A test sets the fields directly, and the next call on a
// recording sees them. The pointers do not own the recordings, which belong to the catalogue.
class TFakeMediaStatus : public IMediaStatus {
 public:
  // The position counts from 0, and -1 means that the recording is not queued.
  int QueuePosition(const TVmMedia* recording) const override {
    const auto at = std::find(Queue.begin(), Queue.end(), recording);
    return at == Queue.end() ? -1 : static_cast<int>(at - Queue.begin());
  }
  const TVmMedia* CurrentDownload() const override { return Downloading; }
  bool IsFailedDownload(const TVmMedia* recording) const override {
    return std::find(Failed.begin(), Failed.end(), recording) != Failed.end();
  }
  const TVmMedia* PlayerRecording() const override { return Playing; }
  TPlayerState PlayerState() const override { return State; }

  std::vector<const TVmMedia*> Queue;
  const TVmMedia* Downloading = nullptr;
  std::vector<const TVmMedia*> Failed;
  const TVmMedia* Playing = nullptr;
  TPlayerState State = mpNone;
};

TEST(RecordingFileNameTest, TakesTheDecodedLowerCaseLastSegment) {
  // The name is the song's digits, an underscore and the last segment of the address. Decoding
  // comes before the cut, and a backslash ends a segment like a slash. Spaces, plus signs and
  // control characters become underscores, so "%00x.mp3" gives two in a row. An address without a
  // last segment leaves just "0001_".
  const struct {
    const char* Url;
    const char* Name;
  } cases[] = {
      {"/audio/Song%20One.MP3", "0001_song_one.mp3"},
      {"http://host/a/B+C.mp3", "0001_b_c.mp3"},
      {"NoSlash%20At%09All.mp3", "0001_noslash_at_all.mp3"},
      {"C:\\Music\\Old Song.mp3", "0001_old_song.mp3"},
      {"/audio/a%2Fb.mp3", "0001_b.mp3"},  // an encoded slash still ends the segment
      {"/audio/%00x.mp3", "0001__x.mp3"},
      {"/audio/", "0001_"},
      {"", "0001_"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordingFileName("0001", c.Url), c.Name) << c.Url;
}

// A song's tag is a song's up to its 41st character; what follows must not take its legacy
// folder out of the media folder, nor copy a file from outside into it.
TEST(RecordingFileNameTest, ALongSongTagKeepsTheLegacyFileInsideTheMediaFolder) {
  const TTempFolder base;
  const std::filesystem::path media = base / "media";
  // Lies where the legacy path would lead if the folder were "..": one level above the media
  // folder.
  WriteBytes(base / "0000_x.mp3", "not a recording");
  const std::string digits(40, '0');
  // The legacy folder is made from the last two characters of the tag, with dots and slashes
  // replaced by underscores. A folder of "/x" left as it is would be an absolute path, and joining
  // it would discard the media folder.
  const struct {
    std::string Tag;
    const char* Legacy;
  } cases[] = {{"n" + digits + "..", "__"}, {"n" + digits + "/x", "_x"}};
  for (const auto& c : cases) {
    auto catalogue = CatalogueOf(SongText(c.Tag, "<mm>" + Recording("/a/x.mp3") + "</mm>"));
    catalogue->MediaRoot = media;
    ASSERT_NE(catalogue->SongAt(0), nullptr) << c.Tag;
    TVmMedia& recording = *catalogue->SongAt(0)->RecordingAt(0);
    EXPECT_EQ(recording.LocalFileName(TMediaLayout::mlLegacy), media / c.Legacy / "0000_x.mp3");
    // This question looks for a legacy file to copy, so it must come before the check that the
    // media folder is still empty.
    EXPECT_FALSE(recording.IsDownloaded()) << c.Tag;
    EXPECT_EQ(FilesBelow(media), std::vector<std::string>{}) << c.Tag;
  }
}

TEST(SingerNameTest, ReplacesKnownCodesAndDropsALeadingArticle) {
  // The full names come from the build settings, so the test holds whatever they are set to.
  const std::string p = vlm::build::kSingerP;
  // Codes must match in case, so "p" stays "p", and an unknown code such as "RS" is shown as it
  // is. An article is dropped only when it is a whole word: "Anna" keeps its "An".
  const struct {
    std::string Singer;
    std::string Name;
  } cases[] = {
      {"", "Unknown"},
      {"<g />", "Unknown"},
      {"<g>P</g>", p},
      {"<g>PC</g>", p + " and chorus"},
      {"<g>KD</g>", vlm::build::kSingerKD},
      {"<g>p</g>", "p"},
      {"<g>RS</g>", "RS"},
      {"<g>An Evening Choir</g>", "Evening Choir"},
      {"<g>a small choir</g>", "small choir"},
      {"<g>Anna</g>", "Anna"},
  };
  for (const auto& c : cases) {
    auto catalogue =
        CatalogueOf("<n0001><mm><mf><u>/a/x.mp3</u>" + c.Singer + "</mf></mm></n0001>");
    EXPECT_EQ(catalogue->SongAt(0)->RecordingAt(0)->SingerName(), c.Name) << c.Singer;
  }
}

class MediaFileTest : public ::testing::Test {
 protected:
  void SetUp() override { m_catalogue->MediaRoot = m_media.Path(); }
  TVmMedia& At(int index) { return *m_catalogue->SongAt(0)->RecordingAt(index); }
  // Creates the folder first and writes in binary mode, so the bytes on disk are exactly the text.
  // An existing file is replaced.
  void Put(const std::filesystem::path& file, const std::string& text) {
    ForceFolders(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  TTempFolder m_media;
  std::unique_ptr<TVmData> m_catalogue =
      CatalogueOf("<n0123><mm>" + Recording("/audio/Song%20One.mp3") + Recording("/audio/Two.mp3") +
                  Recording("/audio/Three.mp3") + "</mm></n0123>");
  std::filesystem::path m_current = m_media / "0101-0200" / "0123_song_one.mp3";
  std::filesystem::path m_legacy = m_media / "23" / "0123_song_one.mp3";
};

TEST_F(MediaFileTest, PlacesFilesInTheSongsGroupFolder) {
  // The empty last part gives the expected path a trailing separator, and paths with and without
  // one do not compare equal.
  EXPECT_EQ(At(0).MediaFolder(TMediaLayout::mlCurrent), m_media / "0101-0200" / "");
  EXPECT_EQ(At(0).LocalFileName(TMediaLayout::mlCurrent), m_current);
  EXPECT_EQ(At(0).LocalFileName(TMediaLayout::mlLegacy), m_legacy);
  EXPECT_FALSE(At(0).IsDownloaded());
  // The answer is not remembered from the call before: the same recording counts as downloaded
  // once the file is there.
  Put(m_current, "audio");
  EXPECT_TRUE(At(0).IsDownloaded());
  EXPECT_EQ(At(0).DownloadStatus(), dsOnDisk);
}

TEST_F(MediaFileTest, CopiesALegacyFileForwardOnce) {
  Put(m_legacy, "old");
  // Asking for the current path is what makes the copy; the legacy file stays where it is.
  EXPECT_EQ(At(0).LocalFileName(TMediaLayout::mlCurrent), m_current);
  EXPECT_EQ(ReadBytes(m_current), "old");
  EXPECT_EQ(ReadBytes(m_legacy), "old");

  Put(m_legacy, "changed");
  EXPECT_TRUE(At(0).IsDownloaded());
  EXPECT_EQ(ReadBytes(m_current), "old");  // never overwritten
}

// A copy of 5000 bytes under a limit of 1000 fails part of the way. The cut file must not remain,
// or it would pass for the recording and the copy would never be tried again. Once the block has
// ended the limit, the next question makes the copy in full.
TEST_F(MediaFileTest, ALegacyCopyCutShortIsNoRecordingAndIsMadeAgainLater) {
  const std::string audio(5000, 'a');
  Put(m_legacy, audio);
  {
    TFileSizeLimit limit(1000);
    EXPECT_FALSE(At(0).IsDownloaded());
    EXPECT_EQ(At(0).DownloadStatus(), dsRemote);
  }
  EXPECT_EQ(FilesBelow(m_media.Path()), std::vector<std::string>{"23/0123_song_one.mp3"});
  EXPECT_TRUE(At(0).IsDownloaded());
  EXPECT_EQ(ReadBytes(m_current), audio);
}

TEST_F(MediaFileTest, ADownloadGoesToTheCurrentLayoutAndNeedsAMediaFolder) {
  EXPECT_EQ(At(0).DownloadFileName(), m_current);
  // This catalogue has no MediaRoot. A download then throws instead of writing to a relative path.
  auto catalogue = CatalogueOf("<n0123><mm>" + Recording("/audio/One.mp3") + "</mm></n0123>");
  EXPECT_THROW(catalogue->SongAt(0)->RecordingAt(0)->DownloadFileName(), std::runtime_error);
}

// Only paths are compared, since no file is written here. The file name alone is not enough:
// directly in the media folder it belongs to neither layout.
TEST_F(MediaFileTest, FindsARecordingByEitherPath) {
  TVmSong& song = *m_catalogue->SongAt(0);
  EXPECT_EQ(song.FindRecordingByPath(m_media / "0101-0200" / "0123_two.mp3"), &At(1));
  EXPECT_EQ(song.FindRecordingByPath(m_media / "23" / "0123_three.mp3"), &At(2));
  EXPECT_EQ(song.FindRecordingByPath(m_media / "0123_two.mp3"), nullptr);
}

TEST(MediaFileWithoutRootTest, HasNothingOnDiskAndRelativePaths) {
  auto catalogue = CatalogueOf("<n0001><mm>" + Recording("/a/Local.mp3") + "</mm></n0001>");
  TVmMedia& recording = *catalogue->SongAt(0)->RecordingAt(0);
  EXPECT_EQ(recording.LocalFileName(TMediaLayout::mlCurrent),
            std::filesystem::path("0001-0100/0001_local.mp3"));
  EXPECT_FALSE(recording.IsDownloaded());
  EXPECT_EQ(recording.DownloadStatus(), dsRemote);
}

// Builds the expected markup from the recording's own handle, so the tests do not depend on its
// form. The recordings name no singer, and so their blocks end with "Unknown".
class LinkBlockTest : public MediaFileTest {
 protected:
  void SetUp() override {
    MediaFileTest::SetUp();
    m_catalogue->MediaStatus = &m_status;
  }
  std::string Handle(int index) { return At(index).HandleString(); }
  std::string Download(int index) {
    return "<a href=\"cmd:Download=" + Handle(index) +
           "\"><img src=\"download.png\" noborder width=32 height=24 border=0 align=middle "
           "/>Download</a>";
  }
  std::string Play(int index) {
    return "<a href=\"cmd:Play=" + Handle(index) +
           "\"><img src=\"play.png\" noborder width=36 height=24 border=0 align=middle />Play</a>";
  }
  // The leading space is part of the link, so two spaces follow the dot when it stands after Play.
  std::string Fav(int index) {
    return " <a href=\"cmd:pl=add@" + Handle(index) +
           "\"><img src=\"addfav.png\" noborder height=28 width=30 border=0 align=middle /> "
           "Fav</a>";
  }
  const std::string m_unknown = "<br><font size=-1>Unknown</font>";
  const std::string m_failed = " <font color=red>(!)</font>";
  TFakeMediaStatus m_status;
};

TEST_F(LinkBlockTest, ShowsTheStateOfTheQueue) {
  EXPECT_EQ(At(0).LinksHtml(), Download(0) + m_unknown);
  // The first in the queue is green because it is next; the others are gray. It counts as next
  // whether or not another download is running, as the second part shows.
  m_status.Queue = {&At(0), &At(1), &At(2)};
  EXPECT_EQ(At(0).LinksHtml(), "<font color=green>Queued...</font>" + m_unknown);
  EXPECT_EQ(At(1).LinksHtml(), "<font color=gray>Queued...</font>" + m_unknown);
  EXPECT_EQ(At(2).DownloadStatus(), dsQueued);

  m_status.Queue = {&At(1), &At(2)};
  m_status.Downloading = &At(0);
  EXPECT_EQ(At(0).LinksHtml(), "<font color=green>Downloading...</font>" + m_unknown);
  EXPECT_EQ(At(1).DownloadStatus(), dsQueuedNext);

  // A failed download offers the link again, with the red mark after it.
  m_status.Queue.clear();
  m_status.Downloading = nullptr;
  m_status.Failed = {&At(0)};
  EXPECT_EQ(At(0).LinksHtml(), Download(0) + m_failed + m_unknown);
}

// A file on disk outranks a place in the queue, but the mark of a failed download still shows.
TEST_F(LinkBlockTest, OffersPlayAndFavForAFileOnDiskWhateverTheQueue) {
  Put(m_current, "audio");
  m_status.Queue = {&At(0)};
  m_status.Failed = {&At(0)};
  EXPECT_EQ(At(0).LinksHtml(), Play(0) + m_failed + " &middot; " + Fav(0) + m_unknown);

  m_status.Failed.clear();
  m_status.Playing = &At(0);
  // Play is left out while the player has this recording open, even when paused, and returns once
  // the player is closed.
  for (const TPlayerState state : {mpOpening, mpPlaying, mpPaused}) {
    m_status.State = state;
    EXPECT_EQ(At(0).LinksHtml(), Fav(0) + m_unknown) << state;
  }
  m_status.State = mpClosed;
  EXPECT_EQ(At(0).LinksHtml(), Play(0) + " &middot; " + Fav(0) + m_unknown);
}

// Numbers count from 1 and appear only when the song has more than one recording.
TEST_F(LinkBlockTest, NumbersCellsAndColoursTheActiveOne) {
  EXPECT_EQ(At(0).CellHtml(), "<td><nobr>#1 " + At(0).LinksHtml() + "</nobr></td>");
  EXPECT_EQ(At(2).CellHtml(), "<td><nobr>#3 " + At(2).LinksHtml() + "</nobr></td>");

  m_status.Playing = &At(1);
  const struct {
    TPlayerState State;
    const char* Open;
  } cases[] = {{mpPlaying, "<td bgcolor=yellow>"},
               {mpPaused, "<td bgcolor=silver>"},
               {mpOpening, "<td bgcolor=silver>"},
               {mpClosed, "<td>"}};
  for (const auto& c : cases) {
    m_status.State = c.State;
    // Compares only the opening tag. The ">" in "<td>" makes sure that a closed player leaves no
    // colour.
    EXPECT_EQ(At(1).CellHtml().substr(0, std::string(c.Open).size()), c.Open) << c.State;
  }

  auto single = CatalogueOf("<n0001><mm>" + Recording("/a/one.mp3") + "</mm></n0001>");
  TVmMedia& only = *single->SongAt(0)->RecordingAt(0);
  EXPECT_EQ(only.CellHtml(), "<td><nobr>" + only.LinksHtml() + "</nobr></td>");
}

}  // namespace
