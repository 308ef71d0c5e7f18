// Feeds arbitrary bytes to the M3U reader, whole and in small pieces, then writes each path it
// read as the export would and reads that back: nothing may crash, hang or grow without bound,
// where a piece ends must not change what is read, and a written path reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "playlists/playlist_files.h"

namespace {

const std::filesystem::path kFolder = "/lists/my #1 list";

// A path the export writes and the import must read back as itself: one line, a file name,
// nothing at its end that a reader trims.
void CheckRoundTrip(const std::string& text) {
  const std::filesystem::path path = (kFolder / text).lexically_normal();
  const std::string written = path.generic_string();
  if (written.find_first_of("\r\n") != std::string::npos || !path.has_filename() ||
      path == kFolder || static_cast<unsigned char>(written.back()) <= ' ')
    return;
  const std::string line = M3uEntryPath(path, kFolder);
  const TPlaylistFileRead read =
      ReadPlaylistText(TPlaylistFormat::pfM3u8, "#EXTM3U\n" + line + "\n", kFolder);
  if (!read.Error.empty() || read.Content.Entries.size() != 1 ||
      read.Content.Entries[0].Location != written)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TPlaylistFileRead whole = ReadPlaylistText(TPlaylistFormat::pfM3u8, bytes, kFolder);
  const TPlaylistFileRead pieces =
      ReadPlaylistText(TPlaylistFormat::pfM3u8, bytes, kFolder, 1 + size % 7);

  if (whole.Error != pieces.Error || whole.Content.Title != pieces.Content.Title) std::abort();
  if (whole.Content.Entries.size() != pieces.Content.Entries.size()) std::abort();
  if (whole.Content.Entries.size() > kMaxPlaylistFileEntries) std::abort();
  for (std::size_t i = 0; i < whole.Content.Entries.size(); ++i)
    if (whole.Content.Entries[i].Location != pieces.Content.Entries[i].Location) std::abort();

  CheckRoundTrip(std::string(bytes.substr(0, bytes.find_first_of("\r\n"))));
  for (std::size_t i = 0; i < whole.Content.Entries.size() && i < 16; ++i)
    CheckRoundTrip(whole.Content.Entries[i].Location);
  return 0;
}
