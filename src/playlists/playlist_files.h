// Playlists as files that other players read and write: M3U8 (a list of paths with "#EXTINF"
// lines) and XSPF (XML with file addresses). Export writes a playlist's entries; import makes a
// new playlist of the catalogue's recordings that a file's entries name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TVmPlaylist;
class TVmPlaylists;

enum class TPlaylistFormat { pfM3u8, pfXspf };

// The format that the file name's extension names: ".m3u8" or ".m3u", ".xspf", in any case;
// none for any other.
std::optional<TPlaylistFormat> PlaylistFormatOf(const std::filesystem::path& file);

// Writes the playlist's entries to the file in the format of its extension, replacing the file
// only once the whole text is written. M3U8: "#EXTINF:" with -1 seconds (the catalogue keeps no
// lengths) and "NNNN Title - Singer", the path relative to the file's folder when it lies below
// it, else absolute. XSPF: a file address, the song's title, the singer as creator and the
// song's tag in an extension element. Throws std::runtime_error for another extension or when
// the file cannot be written.
void ExportPlaylist(TVmPlaylist& playlist, const std::filesystem::path& file);

struct TPlaylistImport {
  TVmPlaylist* Playlist = nullptr;     // the new playlist, owned by the playlists
  int Matched = 0;                     // entries that named a recording of the catalogue
  int Total = 0;                       // entries in the file
  std::vector<std::string> Unmatched;  // the locations of the others, in file order
};

// Adds a playlist made of the file's entries, titled by the file's title or else its name, and
// saves the settings file. An entry names a recording by the song's tag where the file carries
// one (XSPF) and by its file name; a file from another player (absolute paths, no "#EXTINF")
// matches by file name alone. An entry is added whether its file is on disk or not, never twice.
// Throws std::runtime_error for another extension, a file that cannot be read or an XSPF file
// that is not well-formed; nothing is added then.
TPlaylistImport ImportPlaylist(TVmPlaylists& playlists, const std::filesystem::path& file);

// "matched M of T", then a line "unmatched " + location for each entry that matched nothing;
// lines end with the separator.
std::string ImportReport(const TPlaylistImport& import, const std::string& lineEnd);
