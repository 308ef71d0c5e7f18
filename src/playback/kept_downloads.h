// The download queue kept across a restart: the recordings queued when the program ended (the
// one being fetched first) as a small text file in the data folder, one recording a line, named
// by its song number and address as the queue names them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TKeptDownload {
  int SongNumber = 0;
  std::string Url;
  bool operator==(const TKeptDownload&) const = default;
};

// What ReadKeptDownloads found: the entries, or, for a file that is no kept queue or is
// damaged, none and why.
struct TKeptDownloadsRead {
  std::vector<TKeptDownload> Entries;
  std::string Problem;
};

// "downloads.lst" in the data folder.
std::filesystem::path KeptDownloadsFile(const std::filesystem::path& dataFolder);
// The file's text: a first line naming the format, then each entry as its song number, a tab
// and its address. An entry whose address would break its line is left out.
std::string KeptDownloadsText(const std::vector<TKeptDownload>& entries);
// The entries of such a text; with a first line of another format or a line that names no
// entry, none, and Problem says which line.
TKeptDownloadsRead ParseKeptDownloads(const std::string& text);
// The file's entries; a missing file gives none and no problem.
TKeptDownloadsRead ReadKeptDownloads(const std::filesystem::path& dataFolder);
