// Feeds arbitrary bytes to the reader of the kept download queue: nothing may crash, and what it
// reads must read back the same once written again, as the program writes it at the next start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "playback/kept_downloads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const TKeptDownloadsRead read = ParseKeptDownloads(bytes);
  KeptDownloadsNote(read);
  if (read.BadLines.size() > kMaxListedBadLines ||
      read.BadLineCount < static_cast<int>(read.BadLines.size()) ||
      (!read.Problem.empty() && !read.Entries.empty()))
    std::abort();

  std::vector<TKeptDownload> writable;
  for (const TKeptDownload& entry : read.Entries) {
    if (entry.SongNumber < 1 || entry.Url.empty()) std::abort();
    if (entry.Url.find_first_of("\r\n") == std::string::npos) writable.push_back(entry);
  }
  const TKeptDownloadsRead again = ParseKeptDownloads(KeptDownloadsText(read.Entries));
  if (again.Entries != writable || !again.Problem.empty() || again.BadLineCount != 0) std::abort();
  return 0;
}
