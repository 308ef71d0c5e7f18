// Playlists as files that other players read and write: M3U8 (a list of paths with "#EXTINF"
// lines) and XSPF (XML with file addresses). Export writes a playlist's entries; import makes a
// new playlist of the catalogue's recordings that a file's entries name. Reading a file is
// apart from adding its playlist, so that the reading can run off the window's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TVmPlaylist;
class TVmPlaylists;

enum class TPlaylistFormat { pfM3u8, pfXspf };

// The limits of what a playlist file may hold; a file beyond one is refused with its reason.
constexpr std::size_t kMaxPlaylistFileBytes = 16u << 20;
constexpr std::size_t kMaxM3uLineBytes = 64u << 10;
constexpr int kMaxXspfDepth = 256;
constexpr std::size_t kMaxPlaylistFileEntries = 100000;

// The format that the file name's extension names: ".m3u8" or ".m3u", ".xspf", in any case;
// none for any other.
std::optional<TPlaylistFormat> PlaylistFormatOf(const std::filesystem::path& file);

// Writes the playlist's entries to the file in the format of its extension, replacing the file
// only once the whole text is written. M3U8: "#EXTINF:" with -1 seconds (the catalogue keeps no
// lengths) and "NNNN Title - Singer", the path relative to the file's folder when it lies below
// it (with "./" in front where it would begin with "#" or a blank), else absolute. XSPF: a file
// address, the song's title, the singer as creator and the song's tag in an extension element,
// every text made valid XML 1.0 (control characters dropped, invalid UTF-8 as U+FFFD). Throws
// std::runtime_error for another extension or when the file cannot be written.
void ExportPlaylist(TVmPlaylist& playlist, const std::filesystem::path& file);

// How the M3U8 export writes the path of an entry in a file of the folder (absolute): a line
// that the import reads back as that path.
std::string M3uEntryPath(const std::filesystem::path& entry, const std::filesystem::path& folder);

// One entry as a playlist file gives it: where its file lies (a path, absolute or resolved
// against the playlist file's folder) and, when the file carries it, the song's tag.
struct TPlaylistFileEntry {
  std::string Location;
  std::string Tag;
};

// What a playlist file says: plain data, no node.
struct TPlaylistFileContent {
  std::string Title;  // empty when the file names none
  std::vector<TPlaylistFileEntry> Entries;
};

struct TPlaylistFileRead {
  TPlaylistFileContent Content;
  std::string Error;  // empty when the file was read; else why it was refused
};

// Reads the file in the format of its extension, in pieces, never holding more than the useful
// content: over kMaxPlaylistFileBytes, a line of M3U8 over kMaxM3uLineBytes, XML that is not
// well-formed, has a document type declaration (DTD) or nests deeper than kMaxXspfDepth, or more
// than kMaxPlaylistFileEntries entries are refused with the reason in Error ("cannot read FILE:
// ..."). Touches no node and no global, so it may run on any thread; never throws.
[[nodiscard]] TPlaylistFileRead ReadPlaylistFile(const std::filesystem::path& file);

// The same reader over bytes in memory, fed in pieces of the given size (at least 1), with
// relative locations taken from the folder. Never throws.
[[nodiscard]] TPlaylistFileRead ReadPlaylistText(TPlaylistFormat format, std::string_view bytes,
                                                 const std::filesystem::path& folder,
                                                 std::size_t piece = 64u << 10);

struct TPlaylistImport {
  TVmPlaylist* Playlist = nullptr;     // the new playlist, owned by the playlists
  int Matched = 0;                     // entries that named a recording of the catalogue
  int Total = 0;                       // entries in the file
  std::vector<std::string> Unmatched;  // the locations of the others, in file order
};

// Adds a playlist made of the content read from the file, titled by the content's title or
// else the file's name, and saves the settings file. An entry names a recording by the song's
// tag where the file carries one (XSPF) and by its file name; a file from another player
// (absolute paths, no "#EXTINF") matches by file name alone. An entry is added whether its file
// is on disk or not, never twice.
TPlaylistImport AddImportedPlaylist(TVmPlaylists& playlists, const TPlaylistFileContent& content,
                                    const std::filesystem::path& file);

// ReadPlaylistFile, then AddImportedPlaylist. Throws std::runtime_error with the reason for
// another extension or a file that is refused; nothing is added then.
TPlaylistImport ImportPlaylist(TVmPlaylists& playlists, const std::filesystem::path& file);

// "matched M of T", then a line "unmatched " + location for each entry that matched nothing, at
// most maxListed of them and then "and N more unmatched"; lines end with the separator.
std::string ImportReport(const TPlaylistImport& import, const std::string& lineEnd,
                         std::size_t maxListed = std::numeric_limits<std::size_t>::max());
