/*
 * Turns queued downloads into text and back, and words what went wrong in reading them. A read
 * passes the existence and size checks, then the loading, then the parser, and every outcome
 * travels in one TKeptDownloadsRead: a Problem means the file was refused as a whole, a
 * BadLineCount above 0 that single lines were skipped while the rest were kept. KeptDownloadsNote
 * words either case. Nothing here writes the file; the caller gets the text to store.
 */
#include "playback/kept_downloads.h"

#include <utility>

#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kFormatLine = "Velmora Player download queue 1";

// The entry of one line after the first, or false when it names none.
bool ParseEntry(const std::string& line, TKeptDownload& entry) {
  const std::size_t tab = line.find('\t');
  // Only the first tab splits the line, so a later one stays in the address. A tab at the very end
  // leaves no address, and the line is refused.
  if (tab == std::string::npos || tab + 1 == line.size()) return false;
  if (!TryTextToInt(line.substr(0, tab), entry.SongNumber) || entry.SongNumber < 1) return false;
  entry.Url = line.substr(tab + 1);
  return true;
}

TKeptDownloadsRead TooLarge() {
  return {{},
          "the file is larger than " + std::to_string(kMaxKeptDownloadsBytes >> 20) + " MiB",
          {},
          0};
}

}  // namespace

std::filesystem::path KeptDownloadsFile(const std::filesystem::path& dataFolder) {
  return dataFolder / "downloads.lst";
}

std::string KeptDownloadsText(const std::vector<TKeptDownload>& entries) {
  std::string text = std::string(kFormatLine) + "\n";
  for (const TKeptDownload& entry : entries) {
    if (entry.Url.empty() || entry.Url.find_first_of("\r\n") != std::string::npos) continue;
    std::string line = std::to_string(entry.SongNumber) + "\t" + entry.Url + "\n";
    // What is written is always read back: the queue's end gives way to the size cap.
    if (static_cast<std::int64_t>(text.size() + line.size()) > kMaxKeptDownloadsBytes) break;
    text += line;
  }
  return text;
}

TKeptDownloadsRead ParseKeptDownloads(const std::string& text) {
  TKeptDownloadsRead read;
  if (text.empty()) {
    read.Problem = "the file is empty";
    return read;
  }
  // Blank lines after the last entry are what an editor leaves; within the entries a blank line
  // is a damaged one.
  const std::size_t contentEnd = text.find_last_not_of("\r\n") + 1;
  std::size_t start = 0;
  for (int lineNumber = 1; start < contentEnd; ++lineNumber) {
    std::size_t end = text.find('\n', start);
    // The last line's own break lies at or past contentEnd: in "a\r\n" contentEnd is 1 and the
    // break is at 2, so the end is cut to 1 and the next start ends the loop.
    if (end == std::string::npos || end > contentEnd) end = contentEnd;
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber == 1) {
      if (line == kFormatLine) continue;
      return {{}, "not a kept download queue", {}, 0};
    }
    TKeptDownload entry;
    if (ParseEntry(line, entry)) {
      read.Entries.push_back(std::move(entry));
    } else {
      // The list stops at its cap but the count goes on, so the note can tell how many lines it
      // leaves out.
      if (read.BadLines.size() < kMaxListedBadLines) read.BadLines.push_back(lineNumber);
      ++read.BadLineCount;
    }
  }
  // With nothing but line breaks, find_last_not_of gives npos, and adding 1 wraps to 0: the loop
  // never ran, so the first line was never checked.
  if (contentEnd == 0) read.Problem = "not a kept download queue";
  return read;
}

TKeptDownloadsRead ReadKeptDownloads(const std::filesystem::path& dataFolder) {
  const std::filesystem::path file = KeptDownloadsFile(dataFolder);
  if (!FileExists(file)) return {};
  if (FileSize(file, 0) > kMaxKeptDownloadsBytes) return TooLarge();
  std::string text;
  if (!LoadTextFile(file, text)) return {{}, "the file cannot be read", {}, 0};
  // The file may have grown since its size was asked.
  if (static_cast<std::int64_t>(text.size()) > kMaxKeptDownloadsBytes) return TooLarge();
  return ParseKeptDownloads(text);
}

std::string KeptDownloadsNote(const TKeptDownloadsRead& read) {
  if (!read.Problem.empty()) return read.Problem;
  if (read.BadLineCount == 0) return {};
  if (read.BadLineCount == 1)
    return "line " + std::to_string(read.BadLines[0]) + " names no recording";
  std::string note = "lines ";
  const std::size_t listed = read.BadLines.size();
  const int unlisted = read.BadLineCount - static_cast<int>(listed);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) note += (i + 1 == listed && unlisted == 0) ? " and " : ", ";
    note += std::to_string(read.BadLines[i]);
  }
  if (unlisted > 0) note += " and " + std::to_string(unlisted) + " more";
  return note + " name no recording";
}
