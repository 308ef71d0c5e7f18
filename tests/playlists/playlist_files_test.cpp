/*
 * Writes playlists as M3U and XSPF files in a test folder, reads them back and checks which
 * catalogue recordings their entries were matched to, by song tag or by file name. Files that
 * cannot be read must leave the playlists as they were, so the tests of refusals also count the
 * playlists or the saves. The limits are tried from both sides, one step past and just inside.
 * Some tests hand text straight to the reader in pieces of chosen sizes, and expat acts as a
 * second, independent reader of the XSPF that is written.
 */
#include "playlists/playlist_files.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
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

// Gives each entry as song tag and stored path, in playlist order, so one comparison covers order,
// song and file.
TEntries EntriesOf(TVmPlaylist& playlist) {
  TEntries entries;
  for (int i = 0; i < playlist.EntryCount(); ++i) {
    const TXMLNode* entry = playlist.Entries()->Child(i);
    entries.emplace_back(entry->Tag, entry->Text);
  }
  return entries;
}

// What an XML parser that holds to the standard makes of an XSPF file: the error, when the file
// is not well-formed, and the texts of its title elements (the playlist's, then the tracks').
struct TParsedXml {
  std::string Error;
  std::vector<std::string> Titles;
};

TParsedXml ParsedByExpat(const std::string& bytes) {
  // The state lives on this function's stack and reaches the handlers as expat's user data. The
  // handlers are lambdas without captures, because expat takes plain function pointers.
  struct TState {
    TParsedXml Parsed;
    bool InTitle = false;
  } state;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto& state = *static_cast<TState*>(data);
        state.InTitle = std::string(name) == "title";
        // A string is added as soon as the element opens, so an empty title still counts and the
        // titles keep their places.
        if (state.InTitle) state.Parsed.Titles.emplace_back();
      },
      [](void* data, const XML_Char*) { static_cast<TState*>(data)->InTitle = false; });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int size) {
    auto& state = *static_cast<TState*>(data);
    // Expat may hand over one text in several pieces, for instance around an entity, so each piece
    // is appended to the last title and does not replace it.
    if (state.InTitle) state.Parsed.Titles.back().append(text, static_cast<std::size_t>(size));
  });
  // XML_TRUE marks these bytes as the last, so a document that stops before its root is closed is
  // an error too.
  if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
    state.Parsed.Error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return state.Parsed;
}

// The reason an import of the file gives; empty when it imports.
std::string ImportError(TVmPlaylists& playlists, const std::filesystem::path& file) {
  // Only runtime_error counts as a refusal. An exception of another kind passes through and fails
  // the test.
  try {
    ImportPlaylist(playlists, file);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

// Comment lines of at most 1 KiB, the given number of bytes in all.
std::string CommentLines(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    // The line end is part of the line's length, so the total comes out exact: 2500 bytes give
    // lines of 1024, 1024 and 452. The limit tests depend on this to hit a size to the byte.
    const std::size_t line = std::min<std::size_t>(bytes - text.size(), 1024);
    text += std::string(line - 1, '#') + "\n";
  }
  return text;
}

std::string Nested(int depth) {
  std::string text = "<playlist><title>Deep</title>";
  // Starts at 1 because the playlist element is the first level: a depth of 256 means the playlist
  // and 255 elements inside it.
  for (int i = 1; i < depth; ++i) text += "<a>";
  for (int i = 1; i < depth; ++i) text += "</a>";
  return text + "</playlist>";
}

}  // namespace

class PlaylistFilesTest : public PlaylistsTest {
 public:
  std::string Path(const TVmMedia& recording) {
    // The cast allows tests to pass const references to a function that needs a recording it may
    // change.
    return const_cast<TVmMedia&>(recording).LocalFileName(TMediaLayout::mlCurrent).string();
  }
  // A file of the test's folder with the text.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const std::filesystem::path file = Folder / name;
    // The name may carry a folder, as "elsewhere/0003_three.mp3" does, which has to exist before
    // the file can be written.
    ForceFolders(file.parent_path());
    WriteBytes(file, text);
    return file;
  }
};

TEST_F(PlaylistFilesTest, ExportThenImportGivesTheSameEntries) {
  PutOnDisk(Recording(1, 0));
  // Two of the three recordings get a file; the third entry is exported without one.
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
    // The four files hold relative or absolute paths in two formats, yet each import must end with
    // the very entries of the original. The title's "&" and "<" must survive the escaping in XSPF.
    EXPECT_EQ(EntriesOf(*import.Playlist), EntriesOf(evening)) << name;
    EXPECT_EQ(import.Matched, 3) << name;
    EXPECT_EQ(import.Total, 3) << name;
    EXPECT_TRUE(import.Unmatched.empty()) << name;
    EXPECT_EQ(ImportReport(import, "\n"), "matched 3 of 3\n");
  }
}

TEST_F(PlaylistFilesTest, M3u8NamesEachEntryAndWritesPathsBelowItsFolderRelative) {
  // Gives the recording a singer by initials; the export must write the full name. Song 3 has none
  // and is written as "Unknown".
  Catalogue->FindSongByNumber(1)->RecordingAt(1)->ChildByPath("g")->SetText("KD");
  TVmPlaylist& playlist = PlaylistOf("Mixed", {&Recording(1, 1), &Recording(3)});
  // No song of the catalogue has this tag, so the export takes the number from the tag and uses
  // the file name in place of a title.
  AddUnknownEntry(playlist, "n0777", "/elsewhere/0777_gone.mp3");

  ExportPlaylist(playlist, Folder / "mixed.m3u8");
  EXPECT_EQ(ReadBytes(Folder / "mixed.m3u8"),
            std::string("#EXTM3U\n#PLAYLIST:Mixed\n") + "#EXTINF:-1,0001 Prathama - " +
                std::string(vlm::build::kSingerKD) +
                "\nmedia/0001-0100/0001_one-b.mp3\n"
                "#EXTINF:-1,0003 Tritiya - Unknown\nmedia/0001-0100/0003_three.mp3\n"
                "#EXTINF:-1,0777 0777_gone.mp3\n/elsewhere/0777_gone.mp3\n");

  // From the lists folder the media folder is not below the playlist but beside it, so the path is
  // written in full and not with "..".
  ExportPlaylist(playlist, Folder / "lists" / "mixed.m3u8");
  const std::string text = ReadBytes(Folder / "lists" / "mixed.m3u8");
  EXPECT_NE(text.find("\n" + Path(Recording(1, 1)) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(".."), std::string::npos) << text;
}

TEST_F(PlaylistFilesTest, AnotherPlayersListImportsByFileNameAndReportsWhatMatchedNothing) {
  // Only this recording has a file. Songs 3 and 40 are matched by name although theirs are
  // missing.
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
  // The file has no "#PLAYLIST" line, so its own name without the extension becomes the title.
  EXPECT_EQ(import.Playlist->Title(), "theirs");
  EXPECT_EQ(EntriesOf(*import.Playlist), (TEntries{{"n0001", Path(Recording(1, 1))},
                                                   {"n0003", Path(Recording(3))},
                                                   {"n0040", Path(Recording(40))}}));
  // Six lines are entries; blank lines and comments are not counted. The repeated path counts as
  // matched but is added once, which is why four matches give three entries.
  EXPECT_EQ(import.Matched, 4);
  EXPECT_EQ(import.Total, 6);
  EXPECT_EQ(ImportReport(import, "\n"),
            "matched 4 of 6\nunmatched /home/other/Music/holiday.mp3\n"
            "unmatched /home/other/Music/0009_nine.mp3\n");
  // The whole import is stored with one save, not one for each entry.
  EXPECT_EQ(Settings.Saves, 1);
}

TEST_F(PlaylistFilesTest, XspfEntriesMatchBySongTagBeforeFileName) {
  // With a tag but no usable file name, the recording on disk is taken, so this decides which of
  // song 2's recordings the first track gets.
  PutOnDisk(Recording(2, 1));
  // Elements carry a prefix and the title is CDATA, both of which the reader has to take. The
  // first location would name a recording of song 1, so the tag must win over it. In locations %2D
  // becomes "-", which matches 0001_one-b.mp3, and %2B becomes "+", which matches nothing.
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

TEST(PlaylistImportReportTest, NamesAtMostTheUnmatchedAskedForAndCountsTheRest) {
  TPlaylistImport import;
  import.Matched = 1;
  import.Total = 4;
  import.Unmatched = {"a.mp3", "b.mp3", "c.mp3"};
  // Of three unmatched files one is named and two are counted. When the limit equals their number,
  // as below, the counting line is left out.
  EXPECT_EQ(ImportReport(import, "|", 1), "matched 1 of 4|unmatched a.mp3|and 2 more unmatched|");
  EXPECT_EQ(ImportReport(import, "|", 3),
            "matched 1 of 4|unmatched a.mp3|unmatched b.mp3|unmatched c.mp3|");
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
  // The playlist added here is the one counted at the end, so a size of 1 means that none of the
  // imports above left anything behind.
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
  // The entries are put into the tree directly, without AddRecording, to plant paths that a data
  // folder in another place would have left.
  playlist.Entries()->AddChild("n0001", moved);
  playlist.Entries()->AddChild("n0001", gone);
  // A stored file that is still there is no moved one, even when the song has the name.
  PutOnDisk(Recording(3));
  Write("elsewhere/0003_three.mp3", "audio");
  playlist.Entries()->AddChild("n0003", kept);
  // Noted after the setup, so that only saves made by the relinking are counted.
  const int saves = Settings.Saves;

  std::vector<TVmMedia*> playable;
  // Asking for the playable recordings is what relinks: an entry whose file is missing takes the
  // path of its song's recording of the same file name, if that one is on disk.
  playlist.PlayableRecordings(playable);
  // The first entry alone is playable. The second has no file here, and the third keeps its own
  // path, which is not where the recording of song 3 lies.
  EXPECT_EQ(playable, std::vector<TVmMedia*>{&Recording(1, 1)});
  EXPECT_EQ(EntriesOf(playlist),
            (TEntries{{"n0001", Path(Recording(1, 1))}, {"n0001", gone}, {"n0003", kept}}));
  EXPECT_EQ(Settings.Saves, saves + 1);
  // Opened from disk again, to show that the new path was really stored and not just changed in
  // memory.
  TCompressedXmlFile saved;
  EXPECT_TRUE(saved.Open(Settings.FileName).Ok());
  EXPECT_EQ(saved.ChildText("playlists>playlist>songs>n0001"), Path(Recording(1, 1)));

  // Once relinked, the entry is the recording's: it is not added again, and nothing more saves.
  EXPECT_FALSE(playlist.AddRecording(Recording(1, 1)));
  EXPECT_EQ(Settings.Saves, saves + 1);
}

TEST_F(PlaylistFilesTest, HostileFilesAreRefusedWithTheirReasonAndAddNothing) {
  // The heading with its line end takes 8 bytes and the comments the limit less 7, so the file is
  // exactly one byte too large.
  const std::string bigM3u = "#EXTM3U\n" + CommentLines(kMaxPlaylistFileBytes - 7);
  const std::string longLine = std::string(kMaxM3uLineBytes + 1, 'a');
  std::string manyEntries;
  // Runs up to and including the limit, which gives one entry too many.
  for (std::size_t i = 0; i <= kMaxPlaylistFileEntries; ++i) manyEntries += "a.mp3\n";
  const struct {
    const char* Name;
    std::string Text;
    const char* Reason;
  } cases[] = {
      {"deep.xspf", Nested(30000), "elements nested more than 256 deep"},
      {"big.m3u8", bigM3u, "larger than 16 MiB"},
      {"big.xspf", "<playlist>" + std::string(kMaxPlaylistFileBytes, ' ') + "</playlist>",
       "larger than 16 MiB"},
      {"long.m3u8", "#EXTM3U\r\n" + longLine + "\r\n", "line 2 is longer than 64 KiB"},
      {"many.m3u", manyEntries, "more than 100000 entries"},
      {"subset.xspf",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n  <!ATTLIST playlist version CDATA "
       "\"1\">\n]>\n<playlist><title>T</title></playlist>",
       "a document type declaration (<!DOCTYPE>), which a playlist file may not have"},
      {"external.xspf",
       "<!DOCTYPE playlist SYSTEM \"http://127.0.0.1:9/x.dtd\"><playlist><title>&x;</title>"
       "</playlist>",
       "a document type declaration"},
      {"laughs.xspf",
       "<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
       "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
       "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
       "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
       "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
       "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
       "<playlist><title>&i;</title></playlist>",
       "a document type declaration"},
      {"secret.xspf",
       "<!DOCTYPE p [<!ENTITY s SYSTEM \"file:///etc/passwd\">]><playlist><title>&s;</title>"
       "</playlist>",
       "a document type declaration"},
      {"undeclared.xspf", "<playlist><title>&x;</title></playlist>", "undefined entity"},
  };
  for (const auto& c : cases) {
    // The entities of "laughs.xspf" grow tenfold at each step, from 10 characters to a thousand
    // million for the last one. The expected reason is the declaration itself, so the file is
    // turned away before any of that is expanded.
    const std::filesystem::path file = Write(c.Name, c.Text);
    const std::string error = ImportError(Playlists(), file);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the file's path, followed by the reason.
    EXPECT_EQ(error.rfind("cannot read " + file.string() + ": ", 0), 0u) << c.Name << ": " << error;
    EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Name << ": " << error;
  }
  EXPECT_EQ(Playlists().Playlists().size(), 0u);
  EXPECT_EQ(Settings.Saves, 0);
}

TEST_F(PlaylistFilesTest, FilesJustInsideTheLimitsAreRead) {
  const std::string line = "/x/0001_one-b.mp3";
  const struct {
    const char* Name;
    std::string Text;
    int Entries;
  } cases[] = {
      {"deep.xspf", Nested(kMaxXspfDepth), 0},
      {"full.m3u8", line + "\n" + CommentLines(kMaxPlaylistFileBytes - line.size() - 1), 1},
      {"wide.m3u8", "#" + std::string(kMaxM3uLineBytes - 1, 'a') + "\n" + line, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImportError(Playlists(), Write(c.Name, c.Text)), "") << c.Name;
    // The newest playlist is the last, so back() is the one this import added.
    EXPECT_EQ(Playlists().Playlists().back()->EntryCount(), c.Entries) << c.Name;
  }
}

TEST_F(PlaylistFilesTest, AHugeFileIsRefusedBeforeItIsRead) {
  // 100 MB without a line end, as a sparse file: only its size is ever looked at.
  const std::filesystem::path file = Write("huge.m3u8", "");
  std::filesystem::resize_file(file, 100'000'000);
  // The file is also one line far above the line limit, so the message about its size shows that
  // the size was checked first.
  EXPECT_EQ(ImportError(Playlists(), file),
            "cannot read " + file.string() + ": larger than 16 MiB");
}

TEST_F(PlaylistFilesTest, ReadingElementsThatCarryNothingTakesLittleMemory) {
  // At four bytes each, about 2.5 million empty elements; a reader that kept a node for each would
  // need far more memory than the file itself.
  std::string text = "<playlist>";
  while (text.size() < 10'000'000) text += "<a/>";
  const std::filesystem::path file = Write("empty.xspf", text + "</playlist>");
  text = std::string();
  // ru_maxrss is the highest use so far and never falls, so the difference is what reading adds
  // above the earlier peak.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // Calls the reader directly and not the import, so that matching and saving do not count in the
  // measurement.
  const TPlaylistFileRead read = ReadPlaylistFile(file);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(read.Error, "");
  EXPECT_TRUE(read.Content.Entries.empty());
  // The peak of the whole process, in KiB: it may only grow by a small part of the file.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 4 << 10);
}

TEST_F(PlaylistFilesTest, M3uLinesEndWithCrOrLfOrCrLfAndPiecesDoNotMatter) {
  const std::string cr = "#EXTM3U\r#PLAYLIST:Old\r/x/0001_one-b.mp3\r\r/y/0003_three.mp3";
  const std::string lf = "#EXTM3U\n#PLAYLIST:Old\n/x/0001_one-b.mp3\n\n/y/0003_three.mp3\n";
  const std::string crLf =
      "#EXTM3U\r\n#PLAYLIST:Old\r\n/x/0001_one-b.mp3\r\n\r\n/y/0003_three.mp3\r\n";
  const std::string mixed = "#EXTM3U\r\n#PLAYLIST:Old\r/x/0001_one-b.mp3\n\r\n/y/0003_three.mp3\r";
  for (const std::string& text : {cr, lf, crLf, mixed}) {
    // With pieces of one byte the CR and LF of a line end arrive in separate reads, and the last
    // size hands over the text at once. Neither may change the entries.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, text.size()}) {
      const TPlaylistFileRead read =
          ReadPlaylistText(TPlaylistFormat::pfM3u8, text, "/lists", piece);
      ASSERT_EQ(read.Error, "");
      EXPECT_EQ(read.Content.Title, "Old");
      ASSERT_EQ(read.Content.Entries.size(), 2u) << piece;
      EXPECT_EQ(read.Content.Entries[0].Location, "/x/0001_one-b.mp3");
      EXPECT_EQ(read.Content.Entries[1].Location, "/y/0003_three.mp3");
    }
  }
  // The same text goes through a real file and the whole import, so lines ending in a lone CR work
  // there too, including the last path, which has no line end.
  const std::filesystem::path file = Write("mac.m3u", cr);
  const TPlaylistImport import = ImportPlaylist(Playlists(), file);
  EXPECT_EQ(ImportReport(import, "\n"), "matched 2 of 2\n");
  EXPECT_EQ(import.Playlist->Title(), "Old");
}

TEST_F(PlaylistFilesTest, XspfReadInPiecesOfAnySizeGivesTheSameContent) {
  PutOnDisk(Recording(1, 0));
  ExportPlaylist(PlaylistOf("Pieces", {&Recording(1, 0), &Recording(40)}), Folder / "p.xspf");
  const std::string text = ReadBytes(Folder / "p.xspf");
  // Pieces of 1 and 3 bytes cut through tags, attributes and escapes, so the reader has to carry
  // unfinished parts from one piece to the next.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, text.size()}) {
    const TPlaylistFileRead read =
        ReadPlaylistText(TPlaylistFormat::pfXspf, text, Folder.Path(), piece);
    ASSERT_EQ(read.Error, "") << piece;
    EXPECT_EQ(read.Content.Title, "Pieces");
    ASSERT_EQ(read.Content.Entries.size(), 2u);
    EXPECT_EQ(read.Content.Entries[0].Location, Path(Recording(1, 0)));
    EXPECT_EQ(read.Content.Entries[0].Tag, "n0001");
    EXPECT_EQ(read.Content.Entries[1].Location, Path(Recording(40)));
    EXPECT_EQ(read.Content.Entries[1].Tag, "n0040");
  }
}

TEST_F(PlaylistFilesTest, PathsThatWouldReadAsCommentsAreWrittenSoTheyReadBackAsPaths) {
  // The media folder's name begins with "#", so a relative path to it would start like a comment
  // and be skipped on reading. The "./" in front prevents that without changing where the path
  // leads.
  Catalogue->MediaRoot = Folder / "#1 media";
  PutOnDisk(Recording(1, 1));
  TVmPlaylist& playlist = PlaylistOf("Hash", {&Recording(1, 1), &Recording(3)});
  ExportPlaylist(playlist, Folder / "hash.m3u8");
  EXPECT_NE(ReadBytes(Folder / "hash.m3u8").find("\n./#1 media/0001-0100/0001_one-b.mp3\n"),
            std::string::npos)
      << ReadBytes(Folder / "hash.m3u8");
  const TPlaylistImport import = ImportPlaylist(Playlists(), Folder / "hash.m3u8");
  EXPECT_EQ(ImportReport(import, "\n"), "matched 2 of 2\n");
  EXPECT_EQ(EntriesOf(*import.Playlist), EntriesOf(playlist));

  // A leading space needs the "./" as well as a leading "#". A "#" further along the path is
  // harmless and the path is written as it is.
  const struct {
    const char* Entry;
    const char* Line;
  } cases[] = {
      {"#a.mp3", "./#a.mp3"},
      {" a.mp3", "./ a.mp3"},
      {"a/#b.mp3", "a/#b.mp3"},
      {"a.mp3", "a.mp3"},
  };
  for (const auto& c : cases) {
    const std::string line = M3uEntryPath(Folder / c.Entry, Folder.Path());
    EXPECT_EQ(line, c.Line);
    // Reads the single line back against the same folder, which must give the full path again with
    // the "./" gone.
    const TPlaylistFileRead read = ReadPlaylistText(TPlaylistFormat::pfM3u8, line, Folder.Path());
    ASSERT_EQ(read.Content.Entries.size(), 1u) << c.Entry;
    EXPECT_EQ(read.Content.Entries[0].Location, (Folder / c.Entry).string());
  }
}

TEST_F(PlaylistFilesTest, XspfTextsAreValidXmlWhateverTheTitlesHold) {
  // Put together in parts, because a zero byte inside a literal would end the text there. It mixes
  // control characters, bytes that are not UTF-8 and a code point that XML does not allow.
  const std::string raw =
      std::string("Night\x02 ") + '\0' + "\xFF & \xC3( <x>\x7F\xEF\xBF\xBE\tend";
  TVmPlaylist& playlist = PlaylistOf(raw, {&Recording(1, 0)});
  AddUnknownEntry(playlist, "n0777", std::string("/gone/0777_\x1B\xC0\xAF") + '\0' + ".mp3");
  ExportPlaylist(playlist, Folder / "controls.xspf");

  const TParsedXml parsed = ParsedByExpat(ReadBytes(Folder / "controls.xspf"));
  ASSERT_EQ(parsed.Error, "");
  // Characters that XML forbids are dropped: \x02, \x1B, the zero bytes and U+FFFE. Each byte that
  // is not valid UTF-8 becomes U+FFFD, so \xC0\xAF gives two. Tab and \x7F are allowed and stay.
  EXPECT_EQ(parsed.Titles,
            (std::vector<std::string>{"Night \xEF\xBF\xBD & \xEF\xBF\xBD( <x>\x7F\tend", "Prathama",
                                      "0777_\xEF\xBF\xBD\xEF\xBF\xBD.mp3"}));
  const TPlaylistImport import = ImportPlaylist(Playlists(), Folder / "controls.xspf");
  // The program's own reader must arrive at the same title as expat, so the file means the same to
  // both.
  EXPECT_EQ(import.Playlist->Title(), parsed.Titles[0]);
  EXPECT_EQ(import.Total, 2);
}
