#include "playlists/playlist_files.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "playlists/vm_playlists.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

// Where the song's tag stands in an XSPF track.
const char* const kXspfApplication = "urn:velmora-player:song";

// One entry as a playlist file gives it: where its file lies (a path, absolute or resolved
// against the playlist file's folder) and, when the file carries it, the song's tag.
struct TFileEntry {
  std::string Location;
  std::string Tag;
};

struct TFileContent {
  std::string Title;
  std::vector<TFileEntry> Entries;
};

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// A file address of an absolute path: every byte but the unreserved ones and "/" as "%XX".
std::string FileUri(const fs::path& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path.generic_string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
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

// The entry's path as the M3U8 file writes it: below the file's folder relative to it, else
// absolute.
std::string M3uPath(const fs::path& entry, const fs::path& folder) {
  const fs::path path = fs::absolute(entry).lexically_normal();
  const fs::path relative = path.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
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
    entries.push_back({entry->Text.view(), entry->Tag, entry->Tag.substr(1, 4),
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
    text += M3uPath(entry.File, folder) + "\n";
  }
  return text;
}

std::string XspfText(TVmPlaylist& playlist) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
      "  <title>" +
      EscapeHtml(playlist.Title()) + "</title>\n  <trackList>\n";
  for (const TExportEntry& entry : ExportEntries(playlist)) {
    text += "    <track>\n      <location>" +
            EscapeHtml(FileUri(fs::absolute(entry.File).lexically_normal())) + "</location>\n";
    text += "      <title>" + EscapeHtml(entry.Title) + "</title>\n";
    if (!entry.Singer.empty()) text += "      <creator>" + EscapeHtml(entry.Singer) + "</creator>\n";
    text += "      <extension application=\"" + std::string(kXspfApplication) + "\"><song>" +
            EscapeHtml(entry.Tag) + "</song></extension>\n    </track>\n";
  }
  return text + "  </trackList>\n</playlist>\n";
}

TFileContent ReadM3u(const std::string& text, const fs::path& folder) {
  TFileContent content;
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.rfind("#PLAYLIST:", 0) == 0) content.Title = Trim(line.substr(10));
    if (line.empty() || line[0] == '#') continue;
    content.Entries.push_back({LocalPath(line, folder), std::string()});
  }
  return content;
}

// Just enough of XML for a playlist file: elements, attributes, text, character references,
// CDATA, comments, processing instructions and a document type. Anything not well-formed
// throws.
struct TXmlElement {
  std::string Name;  // without its prefix
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;
  std::vector<TXmlElement> Children;

  const TXmlElement* Child(const std::string& name) const {
    for (const TXmlElement& child : Children)
      if (child.Name == name) return &child;
    return nullptr;
  }
  std::string ChildText(const std::string& name) const {
    const TXmlElement* child = Child(name);
    return child == nullptr ? std::string() : Trim(child->Text);
  }
  std::string Attribute(const std::string& name) const {
    for (const auto& [key, value] : Attributes)
      if (key == name) return value;
    return {};
  }
};

class TXmlReader {
 public:
  explicit TXmlReader(const std::string& text) : m_text(text) {}

  TXmlElement Document() {
    if (m_text.rfind("\xEF\xBB\xBF", 0) == 0) m_at = 3;
    SkipMisc();
    if (!Next("<")) Fail("no root element");
    TXmlElement root = Element();
    SkipMisc();
    if (m_at != m_text.size()) Fail("text after the root element");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("not well-formed XML (" + what + " at byte " + std::to_string(m_at) +
                             ")");
  }
  bool Next(const char* text) const { return m_text.compare(m_at, std::strlen(text), text) == 0; }
  void SkipPast(const char* end) {
    const std::size_t found = m_text.find(end, m_at);
    if (found == std::string::npos) Fail(std::string("no ") + end);
    m_at = found + std::strlen(end);
  }
  void SkipBlanks() {
    while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
  }
  // Blanks, comments, processing instructions and the document type around the root.
  void SkipMisc() {
    for (;;) {
      SkipBlanks();
      if (Next("<?")) {
        SkipPast("?>");
      } else if (Next("<!--")) {
        SkipPast("-->");
      } else if (Next("<!DOCTYPE")) {
        SkipPast(">");
      } else {
        return;
      }
    }
  }
  std::string Name() {
    const std::size_t start = m_at;
    while (m_at < m_text.size() && m_text[m_at] != '>' && m_text[m_at] != '/' &&
           m_text[m_at] != '=' && !std::isspace(static_cast<unsigned char>(m_text[m_at])))
      ++m_at;
    if (m_at == start) Fail("a name is missing");
    return m_text.substr(start, m_at - start);
  }
  static std::string LocalName(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
  }
  // Text up to the stop character, references resolved.
  std::string Characters(char stop) {
    std::string out;
    while (m_at < m_text.size() && m_text[m_at] != stop) {
      const char c = m_text[m_at];
      if (c != '&') {
        if (stop != '<' && c == '<') Fail("\"<\" in an attribute");
        out += c;
        ++m_at;
        continue;
      }
      const std::size_t semicolon = m_text.find(';', m_at);
      if (semicolon == std::string::npos) Fail("an unfinished reference");
      out += Reference(m_text.substr(m_at + 1, semicolon - m_at - 1));
      m_at = semicolon + 1;
    }
    if (m_at == m_text.size()) Fail("the text ends early");
    return out;
  }
  std::string Reference(const std::string& name) const {
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits = name.substr(hex ? 2 : 1);
      char32_t code = 0;
      for (const char c : digits) {
        const int value = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (value < 0 || code > 0x10FFFF) Fail("a bad character reference");
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
      }
      if (digits.empty() || code == 0 || code > 0x10FFFF) Fail("a bad character reference");
      return Utf16ToUtf8(
          code < 0x10000
              ? std::u16string(1, static_cast<char16_t>(code))
              : std::u16string{static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
                               static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))});
    }
    Fail("an unknown entity &" + name + ";");
  }
  // At "<" of a start tag: the element and its content, through its end tag.
  TXmlElement Element() {
    ++m_at;
    const std::string name = Name();
    TXmlElement element;
    element.Name = LocalName(name);
    for (;;) {
      SkipBlanks();
      if (Next("/>")) {
        m_at += 2;
        return element;
      }
      if (Next(">")) break;
      const std::string attribute = Name();
      SkipBlanks();
      if (!Next("=")) Fail("an attribute without a value");
      ++m_at;
      SkipBlanks();
      if (m_at >= m_text.size() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) Fail("no quote");
      const char quote = m_text[m_at++];
      element.Attributes.emplace_back(LocalName(attribute), Characters(quote));
      ++m_at;
    }
    ++m_at;
    for (;;) {
      element.Text += Characters('<');
      if (Next("</")) {
        m_at += 2;
        if (Name() != name) Fail("the end tag does not match <" + name + ">");
        SkipBlanks();
        if (!Next(">")) Fail("an unfinished end tag");
        ++m_at;
        return element;
      }
      if (Next("<!--")) {
        SkipPast("-->");
      } else if (Next("<![CDATA[")) {
        const std::size_t start = m_at + 9;
        SkipPast("]]>");
        element.Text += m_text.substr(start, m_at - 3 - start);
      } else if (Next("<?")) {
        SkipPast("?>");
      } else {
        element.Children.push_back(Element());
      }
    }
  }

  const std::string& m_text;
  std::size_t m_at = 0;
};

TFileContent ReadXspf(const std::string& text, const fs::path& folder) {
  const TXmlElement root = TXmlReader(text).Document();
  if (root.Name != "playlist") throw std::runtime_error("not an XSPF playlist");
  TFileContent content;
  content.Title = root.ChildText("title");
  const TXmlElement* tracks = root.Child("trackList");
  for (std::size_t i = 0; tracks != nullptr && i < tracks->Children.size(); ++i) {
    const TXmlElement& track = tracks->Children[i];
    if (track.Name != "track") continue;
    TFileEntry entry{LocalPath(track.ChildText("location"), folder), std::string()};
    for (const TXmlElement& extension : track.Children) {
      if (extension.Name == "extension" && extension.Attribute("application") == kXspfApplication)
        entry.Tag = extension.ChildText("song");
    }
    content.Entries.push_back(entry);
  }
  return content;
}

// The recording an entry names: the song is the tag's when the file gives one the catalogue
// has, else the one of the file name's four digits; the recording is the song's of that file
// name, else, for a song named by its tag, its first recording on disk.
TVmMedia* MatchRecording(TVmData& catalogue, const TFileEntry& entry) {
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

TPlaylistFormat FormatOf(const fs::path& file) {
  const std::optional<TPlaylistFormat> format = PlaylistFormatOf(file);
  if (!format)
    throw std::runtime_error("not a playlist file name (.m3u8, .m3u or .xspf): " + file.string());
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

TPlaylistImport ImportPlaylist(TVmPlaylists& playlists, const fs::path& file) {
  const TPlaylistFormat format = FormatOf(file);
  std::string text;
  if (!LoadTextFile(file, text)) throw std::runtime_error("cannot read " + file.string());
  const fs::path folder = fs::absolute(file).lexically_normal().parent_path();
  TFileContent content;
  try {
    content = format == TPlaylistFormat::pfM3u8 ? ReadM3u(text, folder) : ReadXspf(text, folder);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot read " + file.string() + ": " + error.what());
  }

  TPlaylistImport import;
  TVmData* catalogue = playlists.Catalogue();
  std::vector<TVmMedia*> recordings;
  for (const TFileEntry& entry : content.Entries) {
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

std::string ImportReport(const TPlaylistImport& import, const std::string& lineEnd) {
  std::string report =
      "matched " + std::to_string(import.Matched) + " of " + std::to_string(import.Total) + lineEnd;
  for (const std::string& location : import.Unmatched) report += "unmatched " + location + lineEnd;
  return report;
}
