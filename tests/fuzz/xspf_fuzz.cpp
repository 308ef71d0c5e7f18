// Feeds arbitrary bytes to the XSPF reader, whole and in small pieces: nothing may crash, hang
// or grow without bound, and where a piece ends must not change what is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "playlists/playlist_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TPlaylistFileRead whole = ReadPlaylistText(TPlaylistFormat::pfXspf, bytes, "/lists");
  const TPlaylistFileRead pieces =
      ReadPlaylistText(TPlaylistFormat::pfXspf, bytes, "/lists", 1 + size % 7);

  if (whole.Error.empty() != pieces.Error.empty()) std::abort();
  if (whole.Content.Title != pieces.Content.Title) std::abort();
  if (whole.Content.Entries.size() != pieces.Content.Entries.size()) std::abort();
  if (whole.Content.Entries.size() > kMaxPlaylistFileEntries) std::abort();
  for (std::size_t i = 0; i < whole.Content.Entries.size(); ++i) {
    if (whole.Content.Entries[i].Location != pieces.Content.Entries[i].Location ||
        whole.Content.Entries[i].Tag != pieces.Content.Entries[i].Tag)
      std::abort();
  }
  return 0;
}
