// The XSPF file that a playlist exports, read back by a real XML parser.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>
#include <QXmlStreamReader>

#include "build_settings.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_setup.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "playlists/playlist_files.h"
#include "playlists/vm_playlists.h"

namespace {

// One track as the parser gives it, with entities resolved and the text in UTF-8. A field stays
// empty when its element is absent or empty.
struct TTrack {
  std::string Location;
  std::string Title;
  std::string Creator;
  std::string Song;
};

// Error stays empty only when the whole text was well-formed; otherwise the other fields hold what
// was read before the parser stopped.
struct TXspf {
  std::string Namespace;
  std::string Title;
  std::vector<TTrack> Tracks;
  std::string Error;
};

// Keeps the names of the open elements in path, so that a name counts only at its proper depth: a
// title at depth 2 is the list's, one at depth 4 under a track is that track's.
TXspf ReadXspf(const std::string& bytes) {
  TXspf xspf;
  QXmlStreamReader reader(QByteArray::fromStdString(bytes));
  std::vector<QString> path;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) path.pop_back();
    if (token != QXmlStreamReader::StartElement) continue;
    const QString name = reader.name().toString();
    if (path.empty()) xspf.Namespace = reader.namespaceUri().toString().toStdString();
    if (name == "track") xspf.Tracks.emplace_back();
    path.push_back(name);
    // An extension is walked into rather than read as text, because readElementText reports an
    // error when it meets a child element. Its song is then found at depth 5.
    const bool inTrack = path.size() == 4 && path[2] == "track" && name != "extension";
    const bool listTitle = path.size() == 2 && name == "title";
    const bool song = path.size() == 5 && path[3] == "extension" && name == "song";
    if (!inTrack && !listTitle && !song) continue;
    const std::string text = reader.readElementText().toStdString();
    // readElementText has consumed the end tag, so the loop will not see it and the name must come
    // off here. Otherwise all later depths would be one too great.
    path.pop_back();
    if (listTitle) xspf.Title = text;
    if (song) xspf.Tracks.back().Song = text;
    if (name == "location" && inTrack) xspf.Tracks.back().Location = text;
    if (name == "title" && inTrack) xspf.Tracks.back().Title = text;
    if (name == "creator" && inTrack) xspf.Tracks.back().Creator = text;
  }
  if (reader.hasError()) xspf.Error = reader.errorString().toStdString();
  return xspf;
}

}  // namespace

TEST(PlaylistXspfTest, ExportedFileIsWellFormedXmlWithTheEntriesAsAParserReadsThem) {
  TTempFolder folder;
  auto catalogue = CatalogueOf(
      SongText("n0001", "<r>x</r><mm>" + RecordingText("mf", "/a/Song%20%26%20Dance%25.mp3", "KD") +
                            "</mm>") +
      SongText("n0002", "<r>Two</r><mm>" + RecordingText("mf", "/a/two.mp3") + "</mm>"));
  // The literal is split because a hex escape takes in every hex digit that follows: the d after
  // \x81 and the a after \x87 would otherwise become part of it.
  const std::string title =
      "R\xC4\x81"
      "dh\xC4\x81 & \"K\xE1\xB9\x9B\xE1\xB9\xA3\xE1\xB9\x87"
      "a\" <1>";
  TVmSong& first = *catalogue->FindSongByNumber(1);
  first.ChildByPath("r")->SetText(title);
  // In a URL a bare # starts the fragment, so this folder name shows whether the export escapes
  // the path.
  catalogue->MediaRoot = folder / "my media #1";
  TVmSetup setup;
  setup.Catalogue = catalogue.get();
  TVmPlaylist& playlist = *setup.Playlists()->AddPlaylist("Night & <Day>");
  const std::string firstFile = first.RecordingAt(0)->LocalFileName(TMediaLayout::mlCurrent);
  playlist.Entries()->AddChild("n0001", firstFile);
  playlist.Entries()->AddChild(
      "n0002",
      catalogue->FindSongByNumber(2)->RecordingAt(0)->LocalFileName(TMediaLayout::mlCurrent));
  // No such song is in the catalogue, so the track has to be written from the entry alone: the
  // file's name as title and an empty creator.
  playlist.Entries()->AddChild("n0777", "/gone/0777_x.mp3");

  ExportPlaylist(playlist, folder / "night.xspf");
  const TXspf xspf = ReadXspf(ReadBytes(folder / "night.xspf"));
  ASSERT_EQ(xspf.Error, "");
  EXPECT_EQ(xspf.Namespace, "http://xspf.org/ns/0/");
  EXPECT_EQ(xspf.Title, "Night & <Day>");
  ASSERT_EQ(xspf.Tracks.size(), 3u);
  // Decoded back to a path, the URL must give exactly the entry's file name.
  EXPECT_EQ(QUrl(QString::fromStdString(xspf.Tracks[0].Location)).toLocalFile().toStdString(),
            firstFile);
  EXPECT_EQ(xspf.Tracks[0].Title, title);
  EXPECT_EQ(xspf.Tracks[0].Creator, vlm::build::kSingerKD);
  EXPECT_EQ(xspf.Tracks[0].Song, "n0001");
  // A recording known to the catalogue but without a singer gives Unknown, unlike the entry
  // without a song below.
  EXPECT_EQ(xspf.Tracks[1].Creator, "Unknown");
  EXPECT_EQ(xspf.Tracks[1].Song, "n0002");
  EXPECT_EQ(xspf.Tracks[2].Location, "file:///gone/0777_x.mp3");
  EXPECT_EQ(xspf.Tracks[2].Title, "0777_x.mp3");
  EXPECT_EQ(xspf.Tracks[2].Creator, "");
  EXPECT_EQ(xspf.Tracks[2].Song, "n0777");
}

// XML 1.0 does not allow these control characters even when escaped, and a parser stops at broken
// UTF-8, so both must be gone before the file is written.
TEST(PlaylistXspfTest, ControlCharactersAndBrokenUtf8InTitlesStillGiveWellFormedXml) {
  TTempFolder folder;
  auto catalogue = CatalogueOf(
      SongText("n0001", "<r>One</r><mm>" + RecordingText("mf", "/a/one.mp3") + "</mm>"));
  catalogue->MediaRoot = folder / "media";
  TVmSetup setup;
  setup.Catalogue = catalogue.get();
  // The NUL is added as a char, since inside a literal it would end the string. The bytes 07 and
  // 1B leave nothing behind, the NUL and the cut-off E2 82 come to two replacement characters
  // together, and FF gives one.
  TVmPlaylist& playlist =
      *setup.Playlists()->AddPlaylist(std::string("Bell\x07 ") + '\0' + "\xE2\x82 \x1B[0m\xFF");
  playlist.Entries()->AddChild("n0777", "/gone/\x01\xC3\x28.mp3");

  ExportPlaylist(playlist, folder / "controls.xspf");
  const TXspf xspf = ReadXspf(ReadBytes(folder / "controls.xspf"));
  ASSERT_EQ(xspf.Error, "");
  EXPECT_EQ(xspf.Title, "Bell \xEF\xBF\xBD\xEF\xBF\xBD [0m\xEF\xBF\xBD");
  ASSERT_EQ(xspf.Tracks.size(), 1u);
  // C3 announces a continuation byte but 28 is a plain parenthesis, so only C3 is replaced and the
  // parenthesis stays.
  EXPECT_EQ(xspf.Tracks[0].Title, "\xEF\xBF\xBD(.mp3");
}
