// The download queue kept across a restart: the recordings queued when the program ended (the
// one being fetched first) as a small text file in the data folder, one recording a line, named
// by its song number and address as the queue names them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TKeptDownload {
  int SongNumber = 0;
  std::string Url;
  bool operator==(const TKeptDownload&) const = default;
};

// What ReadKeptDownloads found: the entries of the good lines; for a file that is no kept queue,
// none and why (Problem); the lines that name no recording, passed over one by one.
struct TKeptDownloadsRead {
  std::vector<TKeptDownload> Entries;
  std::string Problem;
  // The numbers of the first lines that name no recording (at most kMaxListedBadLines), and the
  // count of all of them.
  std::vector<int> BadLines;
  int BadLineCount = 0;
};

// The size above which the file is not read: every recording of the collection queued once
// takes about a megabyte, so a larger file is damaged or none of the program's.
constexpr std::int64_t kMaxKeptDownloadsBytes = std::int64_t{8} << 20;
constexpr std::size_t kMaxListedBadLines = 10;

// "downloads.lst" in the data folder.
std::filesystem::path KeptDownloadsFile(const std::filesystem::path& dataFolder);
// The file's text: a first line naming the format, then each entry as its song number, a tab
// and its address. An entry whose address would break its line is left out, and the entries
// that would take the text above kMaxKeptDownloadsBytes.
std::string KeptDownloadsText(const std::vector<TKeptDownload>& entries);
// The entries of such a text. A first line of another format gives none and a Problem; a later
// line that names no entry is passed over alone and listed in BadLines; blank lines at the end
// are no error.
TKeptDownloadsRead ParseKeptDownloads(const std::string& text);
// The file's entries; a missing file gives none and no problem, a file that cannot be read or
// is larger than kMaxKeptDownloadsBytes none and a Problem.
TKeptDownloadsRead ReadKeptDownloads(const std::filesystem::path& dataFolder);
// What was passed over, as a sentence part for a note ("line 3 names no recording", "lines 3
// and 5 name no recording", or the Problem); empty when the whole file was read.
std::string KeptDownloadsNote(const TKeptDownloadsRead& read);
