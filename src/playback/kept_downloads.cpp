#include "playback/kept_downloads.h"

#include <utility>

#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kFormatLine = "Velmora Player download queue 1";

}  // namespace

std::filesystem::path KeptDownloadsFile(const std::filesystem::path& dataFolder) {
  return dataFolder / "downloads.lst";
}

std::string KeptDownloadsText(const std::vector<TKeptDownload>& entries) {
  std::string text = std::string(kFormatLine) + "\n";
  for (const TKeptDownload& entry : entries) {
    if (entry.Url.empty() || entry.Url.find_first_of("\r\n") != std::string::npos) continue;
    text += std::to_string(entry.SongNumber) + "\t" + entry.Url + "\n";
  }
  return text;
}

TKeptDownloadsRead ParseKeptDownloads(const std::string& text) {
  TKeptDownloadsRead read;
  std::size_t start = 0;
  for (int lineNumber = 1; start < text.size(); ++lineNumber) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber == 1) {
      if (line == kFormatLine) continue;
      return {{}, "not a kept download queue"};
    }
    const std::size_t tab = line.find('\t');
    TKeptDownload entry;
    if (tab == std::string::npos || !TryTextToInt(line.substr(0, tab), entry.SongNumber) ||
        entry.SongNumber < 1 || tab + 1 == line.size())
      return {{}, "line " + std::to_string(lineNumber) + " names no recording"};
    entry.Url = line.substr(tab + 1);
    read.Entries.push_back(std::move(entry));
  }
  if (text.empty()) read.Problem = "the file is empty";
  return read;
}

TKeptDownloadsRead ReadKeptDownloads(const std::filesystem::path& dataFolder) {
  const std::filesystem::path file = KeptDownloadsFile(dataFolder);
  if (!FileExists(file)) return {};
  std::string text;
  if (!LoadTextFile(file, text)) return {{}, "the file cannot be read"};
  return ParseKeptDownloads(text);
}
