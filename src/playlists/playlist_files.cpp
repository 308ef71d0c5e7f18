#include "playlists/playlist_files.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "playlists/vm_playlists.h"
#include "util/codecs.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

// Where the song's tag stands in an XSPF track.
const char* const kXspfApplication = "urn:velmora-player:song";

// How much of a file a reader takes at a time.
constexpr std::size_t kReadPiece = 64u << 10;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The text as XML 1.0 character data: other players' parsers refuse a document with invalid
// UTF-8 or a character XML cannot hold (the controls below a blank but tab, line feed and
// carriage return; U+FFFE and U+FFFF), so those go, and the markup characters become entities.
std::string XmlText(const std::string& text) {
  const std::string valid = ValidUtf8(text);
  std::string kept;
  kept.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') continue;
    if (byte == 0xEF && valid.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < valid.size() &&
        (valid[i + 2] == '\xBE' || valid[i + 2] == '\xBF')) {
      i += 2;
      continue;
    }
    kept += valid[i];
  }
  return EscapeHtml(kept);
}

// A file address of an absolute path: every byte but the unreserved ones and "/" as "%XX".
std::string FileUri(const fs::path& path) {
  return "file://" + PercentEncoded(path.generic_string(), [](unsigned char c) {
           return !(std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~');
         });
}

// A location of the file as a path: a file address is decoded (its host, when any, dropped),
// a relative path is taken from the playlist file's folder, anything else stays as written.
std::string LocalPath(const std::string& location, const fs::path& folder) {
  if (location.rfind("file://", 0) == 0) {
    const std::size_t path = location.find('/', 7);
    return path == std::string::npos ? std::string() : PercentDecoded(location.substr(path));
  }
  if (location.find("://") != std::string::npos) return location;
  const fs::path path(location);
  if (path.is_absolute() || location.find('\\') != std::string::npos) return location;
  return (folder / path).lexically_normal().string();
}

// What a playlist file says of one entry of the playlist.
struct TExportEntry {
  fs::path File;
  std::string Tag;
  std::string Digits;
  std::string Title;   // the song's title, else the file's name
  std::string Singer;  // empty without a recording
};

std::vector<TExportEntry> ExportEntries(TVmPlaylist& playlist) {
  const std::vector<TVmMedia*> recordings = playlist.EntryRecordings();
  std::vector<TExportEntry> entries;
  for (int i = 0; i < playlist.EntryCount(); ++i) {
    const TXMLNode* entry = playlist.Entries()->Child(i);
    TVmSong* song = playlist.EntrySong(i);
    TVmMedia* recording = recordings[static_cast<std::size_t>(i)];
    entries.push_back(
        {entry->Text.view(), entry->Tag, entry->Tag.substr(1, 4),
         OneLine(song != nullptr ? song->TitleUtf8() : ExtractFileName(entry->Text.view())),
         recording != nullptr ? recording->SingerName() : std::string()});
  }
  return entries;
}

std::string M3uText(TVmPlaylist& playlist, const fs::path& folder) {
  std::string text = "#EXTM3U\n#PLAYLIST:" + OneLine(playlist.Title()) + "\n";
  for (const TExportEntry& entry : ExportEntries(playlist)) {
    text += "#EXTINF:-1," + entry.Digits + " " + entry.Title +
            (entry.Singer.empty() ? std::string() : " - " + entry.Singer) + "\n";
    text += M3uEntryPath(entry.File, folder) + "\n";
  }
  return text;
}

std::string XspfText(TVmPlaylist& playlist) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
      "  <title>" +
      XmlText(playlist.Title()) + "</title>\n  <trackList>\n";
  for (const TExportEntry& entry : ExportEntries(playlist)) {
    text += "    <track>\n      <location>" +
            XmlText(FileUri(fs::absolute(entry.File).lexically_normal())) + "</location>\n";
    text += "      <title>" + XmlText(entry.Title) + "</title>\n";
    if (!entry.Singer.empty()) text += "      <creator>" + XmlText(entry.Singer) + "</creator>\n";
    text += "      <extension application=\"" + std::string(kXspfApplication) + "\"><song>" +
            XmlText(entry.Tag) + "</song></extension>\n    </track>\n";
  }
  return text + "  </trackList>\n</playlist>\n";
}

// A reader of one format, fed the file in pieces. It keeps only what the playlist uses, so its
// memory follows the entries and not the file's bulk.
class TContentReader {
 public:
  explicit TContentReader(fs::path folder) : m_folder(std::move(folder)) {}
  virtual ~TContentReader() = default;
  TContentReader(const TContentReader&) = delete;
  TContentReader& operator=(const TContentReader&) = delete;

  // False once the file is refused.
  virtual bool Feed(std::string_view piece) = 0;
  // After the last piece; false when the file is refused.
  virtual bool Finish() = 0;

  TPlaylistFileRead Result() {
    TPlaylistFileRead read;
    if (m_error.empty()) read.Content = std::move(m_content);
    read.Error = m_error;
    return read;
  }

 protected:
  bool Refuse(const std::string& reason) {
    if (m_error.empty()) m_error = reason;
    return false;
  }
  bool Refused() const { return !m_error.empty(); }
  bool AddEntry(const std::string& location, std::string tag) {
    if (m_content.Entries.size() >= kMaxPlaylistFileEntries)
      return Refuse("more than " + std::to_string(kMaxPlaylistFileEntries) + " entries");
    m_content.Entries.push_back({LocalPath(location, m_folder), std::move(tag)});
    return true;
  }

  const fs::path m_folder;
  TPlaylistFileContent m_content;

 private:
  std::string m_error;
};

// One path a line; a line that begins with "#" is a comment or a directive. Lines end with
// CR, LF or CR LF, as the players that wrote them chose.
class TM3uReader : public TContentReader {
 public:
  using TContentReader::TContentReader;

  bool Feed(std::string_view piece) override {
    for (const char c : piece) {
      if (Refused()) return false;
      const bool lfOfCrLf = c == '\n' && m_afterCr;
      m_afterCr = c == '\r';
      if (lfOfCrLf) continue;
      if (c == '\r' || c == '\n') {
        EndLine();
      } else if (m_line.size() >= kMaxM3uLineBytes) {
        return Refuse("line " + std::to_string(m_lines + 1) + " is longer than " +
                      std::to_string(kMaxM3uLineBytes >> 10) + " KiB");
      } else {
        m_line += c;
      }
    }
    return !Refused();
  }

  bool Finish() override {
    if (!Refused() && !m_line.empty()) EndLine();
    return !Refused();
  }

 private:
  void EndLine() {
    ++m_lines;
    std::string_view text = m_line;
    if (m_lines == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string line = Trim(std::string(text));
    m_line.clear();
    if (line.rfind("#PLAYLIST:", 0) == 0) m_content.Title = Trim(line.substr(10));
    if (line.empty() || line[0] == '#') return;
    AddEntry(line, std::string());
  }

  std::string m_line;
  std::size_t m_lines = 0;
  bool m_afterCr = false;
};

// XSPF through expat, without a tree: the reader follows where it stands and keeps the texts
// of the playlist's title and of each track's location and song tag. A document type is
// refused at its start, so no entity is ever declared, let alone expanded, and nothing outside
// the file is ever read.
class TXspfReader : public TContentReader {
 public:
  explicit TXspfReader(fs::path folder)
      : TContentReader(std::move(folder)), m_parser(XML_ParserCreate(nullptr)) {
    if (m_parser == nullptr) return;
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &TXspfReader::OnStart, &TXspfReader::OnEnd);
    XML_SetCharacterDataHandler(m_parser, &TXspfReader::OnText);
    XML_SetStartDoctypeDeclHandler(m_parser, &TXspfReader::OnDoctype);
  }
  ~TXspfReader() override {
    if (m_parser != nullptr) XML_ParserFree(m_parser);
  }

  bool Feed(std::string_view piece) override { return Parse(piece, false); }
  bool Finish() override { return Parse({}, true); }

 private:
  // Where the reader stands: in which of the elements whose texts it keeps.
  enum class TPlace {
    tpPlaylist,
    tpTitle,
    tpTrackList,
    tpTrack,
    tpLocation,
    tpExtension,
    tpSong,
    tpOther
  };

  bool Parse(std::string_view piece, bool last) {
    if (m_parser == nullptr) return Refuse("out of memory");
    while (!Refused()) {
      const std::size_t size = std::min<std::size_t>(piece.size(), kReadPiece);
      if (XML_Parse(m_parser, piece.data(), static_cast<int>(size), last && size == piece.size()) !=
          XML_STATUS_OK) {
        if (!Refused()) {
          Refuse(std::string("not well-formed XML (") +
                 XML_ErrorString(XML_GetErrorCode(m_parser)) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column " +
                 std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + ")");
        }
        return false;
      }
      piece.remove_prefix(size);
      if (piece.empty()) break;
    }
    return !Refused();
  }

  void Stop(const std::string& reason) {
    Refuse(reason);
    XML_StopParser(m_parser, XML_FALSE);
  }

  // The name without its prefix: files of other players may bind the XSPF name space to one.
  static std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  static bool IsOurExtension(const XML_Char** attributes) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
      if (LocalName(attributes[i]) == "application")
        return std::string_view(attributes[i + 1]) == kXspfApplication;
    return false;
  }

  // The place of a child of a kept element; tpOther for one whose texts are not kept.
  TPlace ChildPlace(TPlace parent, std::string_view name, const XML_Char** attributes) {
    if (parent == TPlace::tpPlaylist && name == "title" && !m_titleSeen) {
      m_titleSeen = true;
      return TPlace::tpTitle;
    }
    if (parent == TPlace::tpPlaylist && name == "trackList" && !m_trackListSeen) {
      m_trackListSeen = true;
      return TPlace::tpTrackList;
    }
    if (parent == TPlace::tpTrackList && name == "track") {
      m_track = {};
      m_locationSeen = false;
      return TPlace::tpTrack;
    }
    if (parent == TPlace::tpTrack && name == "location" && !m_locationSeen) {
      m_locationSeen = true;
      return TPlace::tpLocation;
    }
    if (parent == TPlace::tpTrack && name == "extension" && IsOurExtension(attributes)) {
      m_track.Tag.clear();
      m_songSeen = false;
      return TPlace::tpExtension;
    }
    if (parent == TPlace::tpExtension && name == "song" && !m_songSeen) {
      m_songSeen = true;
      return TPlace::tpSong;
    }
    return TPlace::tpOther;
  }

  // Whether the element open now is one whose texts are kept.
  bool InKeptElement() const { return m_places.size() == m_depth; }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& reader = *static_cast<TXspfReader*>(data);
    if (reader.Refused()) return;
    const std::string_view local = LocalName(name);
    if (reader.m_depth == 0) {
      if (local != "playlist") {
        reader.Stop("not an XSPF playlist");
        return;
      }
      reader.m_places.push_back(TPlace::tpPlaylist);
    } else if (reader.m_depth >= static_cast<std::size_t>(kMaxXspfDepth)) {
      reader.Stop("elements nested more than " + std::to_string(kMaxXspfDepth) + " deep");
      return;
    } else if (reader.InKeptElement()) {
      // Below an element that is not kept nothing is, so the list of places stays short.
      const TPlace place = reader.ChildPlace(reader.m_places.back(), local, attributes);
      if (place != TPlace::tpOther) {
        reader.m_places.push_back(place);
        reader.m_text.clear();
      }
    }
    ++reader.m_depth;
  }

  static void OnEnd(void* data, const XML_Char* /*name*/) {
    auto& reader = *static_cast<TXspfReader*>(data);
    if (reader.Refused()) return;
    const bool kept = reader.InKeptElement();
    --reader.m_depth;
    if (!kept) return;
    const TPlace place = reader.m_places.back();
    reader.m_places.pop_back();
    if (place == TPlace::tpTitle) reader.m_content.Title = Trim(reader.m_text);
    if (place == TPlace::tpLocation) reader.m_track.Location = Trim(reader.m_text);
    if (place == TPlace::tpSong) reader.m_track.Tag = Trim(reader.m_text);
    if (place == TPlace::tpTrack && !reader.AddEntry(reader.m_track.Location, reader.m_track.Tag))
      XML_StopParser(reader.m_parser, XML_FALSE);
  }

  static void OnText(void* data, const XML_Char* text, int size) {
    auto& reader = *static_cast<TXspfReader*>(data);
    if (reader.Refused() || !reader.InKeptElement()) return;
    const TPlace place = reader.m_places.back();
    if (place == TPlace::tpTitle || place == TPlace::tpLocation || place == TPlace::tpSong)
      reader.m_text.append(text, static_cast<std::size_t>(size));
  }

  static void OnDoctype(void* data, const XML_Char* /*name*/, const XML_Char* /*systemId*/,
                        const XML_Char* /*publicId*/, int /*hasInternalSubset*/) {
    static_cast<TXspfReader*>(data)->Stop(
        "a document type declaration (<!DOCTYPE>), which a playlist file may not have");
  }

  XML_Parser m_parser;
  std::size_t m_depth = 0;  // of the elements open now
  // The places of the elements open from the root down, as far as they are kept.
  std::vector<TPlace> m_places;
  std::string m_text;  // of the kept element open now
  TPlaylistFileEntry m_track;
  bool m_titleSeen = false;
  bool m_trackListSeen = false;
  bool m_locationSeen = false;
  bool m_songSeen = false;
};

std::unique_ptr<TContentReader> ReaderOf(TPlaylistFormat format, const fs::path& folder) {
  if (format == TPlaylistFormat::pfXspf) return std::make_unique<TXspfReader>(folder);
  return std::make_unique<TM3uReader>(folder);
}

std::string TooLarge() {
  return "larger than " + std::to_string(kMaxPlaylistFileBytes >> 20) + " MiB";
}

// The recording an entry names: the song is the tag's when the file gives one the catalogue
// has, else the one of the file name's four digits; the recording is the song's of that file
// name, else, for a song named by its tag, its first recording on disk.
TVmMedia* MatchRecording(TVmData& catalogue, const TPlaylistFileEntry& entry) {
  const std::string name = ExtractFileName(entry.Location);
  TVmSong* song = entry.Tag.empty() ? nullptr : catalogue.FindSong(entry.Tag);
  const bool byTag = song != nullptr;
  if (song == nullptr && name.size() > 5 && name[4] == '_') {
    const std::string tag = "n" + name.substr(0, 4);
    if (IsSongTag(tag)) song = catalogue.FindSong(tag);
  }
  if (song == nullptr) return nullptr;
  if (TVmMedia* recording = song->FindRecordingByFileName(name)) return recording;
  for (int i = 0; byTag && i < song->Recordings()->Count(); ++i) {
    TVmMedia* recording = song->RecordingAt(i);
    if (recording != nullptr && recording->IsDownloaded()) return recording;
  }
  return nullptr;
}

std::string NotAPlaylistName(const fs::path& file) {
  return "not a playlist file name (.m3u8, .m3u or .xspf): " + file.string();
}

TPlaylistFormat FormatOf(const fs::path& file) {
  const std::optional<TPlaylistFormat> format = PlaylistFormatOf(file);
  if (!format) throw std::runtime_error(NotAPlaylistName(file));
  return *format;
}

}  // namespace

std::optional<TPlaylistFormat> PlaylistFormatOf(const fs::path& file) {
  const std::string extension = LowerCase(ExtractExtension(file));
  if (extension == ".m3u8" || extension == ".m3u") return TPlaylistFormat::pfM3u8;
  if (extension == ".xspf") return TPlaylistFormat::pfXspf;
  return std::nullopt;
}

void ExportPlaylist(TVmPlaylist& playlist, const fs::path& file) {
  const TPlaylistFormat format = FormatOf(file);
  const fs::path folder = fs::absolute(file).lexically_normal().parent_path();
  const std::string text =
      format == TPlaylistFormat::pfM3u8 ? M3uText(playlist, folder) : XspfText(playlist);
  if (!WriteTextFile(text, file)) throw std::runtime_error("cannot write " + file.string());
}

std::string M3uEntryPath(const fs::path& entry, const fs::path& folder) {
  const fs::path path = fs::absolute(entry).lexically_normal();
  const fs::path relative = path.lexically_relative(folder);
  std::string line = relative.generic_string();
  // The import takes a line with a backslash or "://" as written, so such a path goes whole.
  if (relative.empty() || *relative.begin() == ".." || line.find('\\') != std::string::npos ||
      line.find("://") != std::string::npos)
    return path.generic_string();
  // A line that began with "#" would read as a comment and one with a blank would lose it.
  if (line[0] == '#' || static_cast<unsigned char>(line[0]) <= ' ') line.insert(0, "./");
  return line;
}

TPlaylistFileRead ReadPlaylistText(TPlaylistFormat format, std::string_view bytes,
                                   const fs::path& folder, std::size_t piece) {
  if (bytes.size() > kMaxPlaylistFileBytes) return {{}, TooLarge()};
  const std::unique_ptr<TContentReader> reader = ReaderOf(format, folder);
  piece = std::max<std::size_t>(piece, 1);
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    if (!reader->Feed(bytes.substr(at, piece))) return reader->Result();
  reader->Finish();
  return reader->Result();
}

TPlaylistFileRead ReadPlaylistFile(const fs::path& file) {
  const std::optional<TPlaylistFormat> format = PlaylistFormatOf(file);
  if (!format) return {{}, NotAPlaylistName(file)};
  const std::string cannotRead = "cannot read " + file.string();
  std::error_code error;
  const fs::path folder = fs::absolute(file, error).lexically_normal().parent_path();
  // A size the file system knows refuses a huge file before a byte of it is read; the count
  // below holds for a file that grows meanwhile or has no size (a pipe).
  if (fs::is_regular_file(file, error) && fs::file_size(file, error) > kMaxPlaylistFileBytes &&
      !error)
    return {{}, cannotRead + ": " + TooLarge()};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {{}, cannotRead};
  const std::unique_ptr<TContentReader> reader = ReaderOf(*format, folder);
  std::string piece(kReadPiece, '\0');
  std::size_t total = 0;
  bool fed = true;
  while (fed && in.read(piece.data(), static_cast<std::streamsize>(piece.size())).gcount() > 0) {
    const auto size = static_cast<std::size_t>(in.gcount());
    total += size;
    if (total > kMaxPlaylistFileBytes) return {{}, cannotRead + ": " + TooLarge()};
    fed = reader->Feed(std::string_view(piece.data(), size));
  }
  if (in.bad()) return {{}, cannotRead};
  if (fed) reader->Finish();
  TPlaylistFileRead read = reader->Result();
  if (!read.Error.empty()) read.Error = cannotRead + ": " + read.Error;
  return read;
}

TPlaylistImport AddImportedPlaylist(TVmPlaylists& playlists, const TPlaylistFileContent& content,
                                    const fs::path& file) {
  TPlaylistImport import;
  TVmData* catalogue = playlists.Catalogue();
  std::vector<TVmMedia*> recordings;
  for (const TPlaylistFileEntry& entry : content.Entries) {
    ++import.Total;
    TVmMedia* recording = catalogue == nullptr ? nullptr : MatchRecording(*catalogue, entry);
    if (recording == nullptr) {
      import.Unmatched.push_back(entry.Location);
      continue;
    }
    ++import.Matched;
    recordings.push_back(recording);
  }
  const std::string title = content.Title.empty() ? file.stem().string() : content.Title;
  import.Playlist = playlists.AddPlaylist(title, recordings);
  return import;
}

TPlaylistImport ImportPlaylist(TVmPlaylists& playlists, const fs::path& file) {
  const TPlaylistFileRead read = ReadPlaylistFile(file);
  if (!read.Error.empty()) throw std::runtime_error(read.Error);
  return AddImportedPlaylist(playlists, read.Content, file);
}

std::string ImportReport(const TPlaylistImport& import, const std::string& lineEnd,
                         std::size_t maxListed) {
  std::string report =
      "matched " + std::to_string(import.Matched) + " of " + std::to_string(import.Total) + lineEnd;
  const std::size_t listed = std::min(maxListed, import.Unmatched.size());
  for (std::size_t i = 0; i < listed; ++i) report += "unmatched " + import.Unmatched[i] + lineEnd;
  if (listed < import.Unmatched.size())
    report +=
        "and " + std::to_string(import.Unmatched.size() - listed) + " more unmatched" + lineEnd;
  return report;
}
