/*
 * Builds the setup that the playlist tests share: four songs with six recordings, a settings tree
 * that counts what the playlists ask of it, and helpers for files, playlists and expected pages.
 * The constructor makes the catalogue first, then points the settings at it, and last fetches the
 * playlists node. A recording counts as on disk when a file lies at its current-layout path, so
 * tests switch that state by writing or deleting the file. Entries hold a song tag and that same
 * path as text.
 */
#include "playlists/playlists_fixture.h"

#include "catalogue/catalogue_fixture.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "fakes/file_bytes.h"
#include "util/files.h"

std::unique_ptr<TXMLNode> TTestSettings::CreateChild(const std::string& tag) {
  if (tag == "playlists") return std::make_unique<TVmPlaylists>(tag);
  return TCompressedXmlFile::CreateChild(tag);
}

void TTestSettings::SavePlaylists() {
  ++Saves;
  // Settings without a file name only count the request, so a second settings object in a test
  // needs no file.
  if (!FileName.empty()) Save();
}

PlaylistsTest::PlaylistsTest() {
  const auto song = [](const char* tag, const char* title, std::vector<const char*> files) {
    std::string recordings;
    for (const char* file : files) recordings += RecordingText("mf", std::string("/audio/") + file);
    return SongText(tag, std::string("<r>") + title + "</r><mm>" + recordings + "</mm>");
  };
  Catalogue = CatalogueOf(song("n0001", "Prathama", {"one-a.mp3", "one-b.mp3"}) +
                          song("n0002", "Dvitiya", {"two-a.mp3", "two-b.mp3"}) +
                          song("n0003", "Tritiya", {"three.mp3"}) +
                          song("n0040", "Catvarimsa", {"forty.mp3"}));
  Catalogue->MediaRoot = Folder / "media";
  Settings.Catalogue = Catalogue.get();
  Settings.FileName = Folder / "setup.db";
  // The pointer stays owned by the Settings tree. The cast relies on CreateChild making this class
  // for the tag "playlists".
  m_playlists = dynamic_cast<TVmPlaylists*>(Settings.ChildByPath("playlists"));
}

TVmSong& PlaylistsTest::Song(int number) {
  return *Catalogue->FindSongByNumber(number);
}

TVmMedia& PlaylistsTest::Recording(int song, int index) {
  return *Song(song).RecordingAt(index);
}

void PlaylistsTest::PutOnDisk(TVmMedia& recording) {
  const std::filesystem::path file = recording.LocalFileName(TMediaLayout::mlCurrent);
  ForceFolders(file.parent_path());
  WriteBytes(file, "audio");
}

void PlaylistsTest::TakeOffDisk(TVmMedia& recording) {
  DeleteFile(recording.LocalFileName(TMediaLayout::mlCurrent));
}

TVmPlaylist& PlaylistsTest::PlaylistOf(const std::string& title,
                                       const std::vector<TVmMedia*>& recordings) {
  TVmPlaylist& playlist = *Playlists().AddPlaylist(title);
  for (TVmMedia* recording : recordings) {
    // Adds straight to the entries node, because AddRecording would leave out a recording whose
    // file is missing.
    playlist.Entries()->AddChild(recording->Song()->Tag,
                                 recording->LocalFileName(TMediaLayout::mlCurrent).string());
  }
  return playlist;
}

TXMLNode& PlaylistsTest::AddUnknownEntry(TVmPlaylist& playlist, const std::string& tag,
                                         const std::string& file) {
  return *playlist.Entries()->AddChild(tag, file);
}

std::string ExpectedPage(std::string text,
                         const std::vector<std::pair<std::string, const TXMLNode*>>& handles) {
  for (const auto& [name, node] : handles) {
    const std::string key = "{" + name + "}";
    // Each search starts again at the front, so a name used several times is replaced everywhere.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
      text.replace(at, key.size(), node->HandleString());
  }
  std::string page;
  for (const char c : text) {
    // "a\nb" becomes "a\r\nb"; text that already holds CR LF would get a second CR.
    if (c == '\n') page += '\r';
    page += c;
  }
  return page;
}
