#include "playlists/playlist_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "fakes/file_bytes.h"
#include "playlists/playlists_fixture.h"
#include "playlists/vm_playlists.h"
#include "util/files.h"

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;

TEntries EntriesOf(TVmPlaylist& playlist) {
  TEntries entries;
  for (int i = 0; i < playlist.EntryCount(); ++i) {
    const TXMLNode* entry = playlist.Entries()->Child(i);
    entries.emplace_back(entry->Tag, entry->Text);
  }
  return entries;
}

}  // namespace

class PlaylistFilesTest : public PlaylistsTest {
 public:
  std::string Path(const TVmMedia& recording) {
    return const_cast<TVmMedia&>(recording).LocalFileName(TMediaLayout::mlCurrent).string();
  }
  // A file of the test's folder with the text.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const std::filesystem::path file = Folder / name;
    ForceFolders(file.parent_path());
    WriteBytes(file, text);
    return file;
  }
};

TEST_F(PlaylistFilesTest, ExportThenImportGivesTheSameEntries) {
  PutOnDisk(Recording(1, 0));
  PutOnDisk(Recording(40));
  // Song 2's second recording is not on disk: it travels all the same, greyed on both sides.
  TVmPlaylist& evening =
      PlaylistOf("Evening & <night>", {&Recording(1, 0), &Recording(2, 1), &Recording(40)});
  // Beside the media folder (relative paths) and in a folder of its own (absolute paths).
  for (const char* name :
       {"evening.m3u8", "lists/evening.xspf", "lists/evening.M3U", "evening.xspf"}) {
    ExportPlaylist(evening, Folder / name);
    const TPlaylistImport import = ImportPlaylist(Playlists(), Folder / name);
    ASSERT_NE(import.Playlist, nullptr) << name;
    EXPECT_EQ(import.Playlist->Title(), "Evening & <night>") << name;
    EXPECT_EQ(EntriesOf(*import.Playlist), EntriesOf(evening)) << name;
    EXPECT_EQ(import.Matched, 3) << name;
    EXPECT_EQ(import.Total, 3) << name;
    EXPECT_TRUE(import.Unmatched.empty()) << name;
    EXPECT_EQ(ImportReport(import, "\n"), "matched 3 of 3\n");
  }
}

TEST_F(PlaylistFilesTest, M3u8NamesEachEntryAndWritesPathsBelowItsFolderRelative) {
  Catalogue->FindSongByNumber(1)->RecordingAt(1)->ChildByPath("g")->SetText("KD");
  TVmPlaylist& playlist = PlaylistOf("Mixed", {&Recording(1, 1), &Recording(3)});
  AddUnknownEntry(playlist, "n0777", "/elsewhere/0777_gone.mp3");

  ExportPlaylist(playlist, Folder / "mixed.m3u8");
  EXPECT_EQ(ReadBytes(Folder / "mixed.m3u8"),
            std::string("#EXTM3U\n#PLAYLIST:Mixed\n") + "#EXTINF:-1,0001 Prathama - " +
                std::string(vlm::build::kSingerKD) +
                "\nmedia/0001-0100/0001_one-b.mp3\n"
                "#EXTINF:-1,0003 Tritiya - Unknown\nmedia/0001-0100/0003_three.mp3\n"
                "#EXTINF:-1,0777 0777_gone.mp3\n/elsewhere/0777_gone.mp3\n");

  ExportPlaylist(playlist, Folder / "lists" / "mixed.m3u8");
  const std::string text = ReadBytes(Folder / "lists" / "mixed.m3u8");
  EXPECT_NE(text.find("\n" + Path(Recording(1, 1)) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(".."), std::string::npos) << text;
}

TEST_F(PlaylistFilesTest, AnotherPlayersListImportsByFileNameAndReportsWhatMatchedNothing) {
  PutOnDisk(Recording(1, 1));
  // Absolute paths of another machine, no "#EXTINF", a mark, CR LF, a duplicate, a Windows path
  // and files that are no recording of the catalogue.
  const std::filesystem::path file =
      Write("theirs.m3u",
            "\xEF\xBB\xBF/home/other/Music/0001-0100/0001_one-b.mp3\r\n"
            "\r\n"
            "# a comment\r\n"
            "/mnt/songs/0003_three.mp3\r\n"
            "/home/other/Music/0001-0100/0001_one-b.mp3\r\n"
            "C:\\Music\\0040_forty.mp3\r\n"
            "/home/other/Music/holiday.mp3\r\n"
            "/home/other/Music/0009_nine.mp3\r\n");
  const TPlaylistImport import = ImportPlaylist(Playlists(), file);
  ASSERT_NE(import.Playlist, nullptr);
  EXPECT_EQ(import.Playlist->Title(), "theirs");
  EXPECT_EQ(EntriesOf(*import.Playlist), (TEntries{{"n0001", Path(Recording(1, 1))},
                                                   {"n0003", Path(Recording(3))},
                                                   {"n0040", Path(Recording(40))}}));
  EXPECT_EQ(import.Matched, 4);
  EXPECT_EQ(import.Total, 6);
  EXPECT_EQ(ImportReport(import, "\n"),
            "matched 4 of 6\nunmatched /home/other/Music/holiday.mp3\n"
            "unmatched /home/other/Music/0009_nine.mp3\n");
  EXPECT_EQ(Settings.Saves, 1);
}

TEST_F(PlaylistFilesTest, XspfEntriesMatchBySongTagBeforeFileName) {
  PutOnDisk(Recording(2, 1));
  const std::filesystem::path file =
      Write("tagged.xspf",
            "<?xml version=\"1.0\"?>\n<!-- written elsewhere -->\n"
            "<x:playlist version=\"1\" xmlns:x=\"http://xspf.org/ns/0/\"><x:title><![CDATA[A & B]]>"
            "</x:title><x:trackList>"
            // The tag names song 2; the file name names no recording of it: its recording on disk.
            "<x:track><x:location>file:///old/0001_one-a.mp3</x:location><x:extension "
            "application=\"urn:velmora-player:song\"><song>n0002</song></x:extension></x:track>"
            // An extension of another player does not count; the file name does.
            "<x:track><x:location>file:///old/0003_three%2Bx.mp3</x:location><x:extension "
            "application=\"urn:other\"><song>n0002</song></x:extension></x:track>"
            "<x:track><x:location>file:///old/0001_one%2Db.mp3</x:location></x:track>"
            "<x:track><x:location>relative/0040_forty.mp3</x:location></x:track>"
            "</x:trackList></x:playlist>");
  const TPlaylistImport import = ImportPlaylist(Playlists(), file);
  ASSERT_NE(import.Playlist, nullptr);
  EXPECT_EQ(import.Playlist->Title(), "A & B");
  EXPECT_EQ(EntriesOf(*import.Playlist), (TEntries{{"n0002", Path(Recording(2, 1))},
                                                   {"n0001", Path(Recording(1, 1))},
                                                   {"n0040", Path(Recording(40))}}));
  EXPECT_EQ(ImportReport(import, "|"), "matched 3 of 4|unmatched /old/0003_three+x.mp3|");
}

TEST_F(PlaylistFilesTest, UnreadableFilesThrowAndAddNothing) {
  const struct {
    const char* Name;
    const char* Text;
  } cases[] = {
      {"open.xspf", "<playlist><trackList><track></trackList></playlist>"},
      {"twice.xspf", "<playlist/><playlist/>"},
      {"entity.xspf", "<playlist><title>&nbsp;</title></playlist>"},
      {"attribute.xspf", "<playlist version=1/>"},
      {"empty.xspf", ""},
      {"other.xspf", "<html></html>"},
      {"list.txt", "/a/0001_one-a.mp3\n"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ImportPlaylist(Playlists(), Write(c.Name, c.Text)), std::runtime_error) << c.Name;
  }
  EXPECT_THROW(ImportPlaylist(Playlists(), Folder / "missing.m3u8"), std::runtime_error);
  EXPECT_THROW(ExportPlaylist(*Playlists().AddPlaylist("A"), Folder / "a.txt"), std::runtime_error);
  EXPECT_FALSE(FileExists(Folder / "a.txt"));
  EXPECT_EQ(Playlists().Playlists().size(), 1u);
}

TEST_F(PlaylistFilesTest, EntriesOfAMovedDataFolderAreRelinkedAndSaved) {
  PutOnDisk(Recording(1, 1));
  TVmPlaylist& playlist = *Playlists().AddPlaylist("Moved");
  const std::string moved = "/old/data/media/0001-0100/0001_one-b.mp3";
  const std::string gone = "/old/data/media/0001-0100/0001_one-a.mp3";  // not on disk here
  const std::string kept = (Folder / "elsewhere" / "0003_three.mp3").string();
  playlist.Entries()->AddChild("n0001", moved);
  playlist.Entries()->AddChild("n0001", gone);
  // A stored file that is still there is no moved one, even when the song has the name.
  PutOnDisk(Recording(3));
  Write("elsewhere/0003_three.mp3", "audio");
  playlist.Entries()->AddChild("n0003", kept);
  const int saves = Settings.Saves;

  std::vector<TVmMedia*> playable;
  playlist.PlayableRecordings(playable);
  EXPECT_EQ(playable, std::vector<TVmMedia*>{&Recording(1, 1)});
  EXPECT_EQ(EntriesOf(playlist),
            (TEntries{{"n0001", Path(Recording(1, 1))}, {"n0001", gone}, {"n0003", kept}}));
  EXPECT_EQ(Settings.Saves, saves + 1);
  TCompressedXmlFile saved;
  saved.Open(Settings.FileName);
  EXPECT_EQ(saved.ChildText("playlists>playlist>songs>n0001"), Path(Recording(1, 1)));

  // Once relinked, the entry is the recording's: it is not added again, and nothing more saves.
  EXPECT_FALSE(playlist.AddRecording(Recording(1, 1)));
  EXPECT_EQ(Settings.Saves, saves + 1);
}
