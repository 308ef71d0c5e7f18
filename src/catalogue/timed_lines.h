// Lines timed to a recording, kept in an LRC file beside the recording: "[mm:ss.xx]" tags before
// each line, "[ti:]" and "[ar:]" for the title and the singer, "[offset:]" to shift every line.
// The reader takes files the program did not write (another program's, a user's): it has size
// and count limits and says why it refuses a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One line and the recording's position where it starts, as tagged (the offset not applied).
struct TTimedLine {
  int Time = 0;  // milliseconds of the recording's own time
  std::string Text;
  bool operator==(const TTimedLine&) const = default;
};

struct TTimedLines {
  std::string Title;   // "[ti:]"
  std::string Artist;  // "[ar:]"
  // "[offset:]" in milliseconds: a positive offset shows every line that much earlier.
  int Offset = 0;
  std::vector<TTimedLine> Lines;  // by time; lines of one time keep the file's order

  bool operator==(const TTimedLines&) const = default;
  // Where line i starts in the recording, the offset applied (never below 0).
  int StartOf(std::size_t i) const;
  // The index of the line playing at that position: the last one started; -1 before the first.
  int LineAt(int position) const;
};

// The reader's limits: a larger file, a longer line, more lines or more time tags on one line
// are refused.
constexpr std::size_t kMaxTimedLinesBytes = 1 << 20;
constexpr std::size_t kMaxTimedLineLength = 4096;
constexpr std::size_t kMaxTimedLineCount = 5000;
constexpr std::size_t kMaxTagsOnALine = 64;
// The latest time a tag may name: 99:59.99.
constexpr int kMaxLineTime = 99 * 60000 + 59990;

struct TTimedLinesRead {
  bool Ok = false;
  std::string Error;  // why the text was refused, naming the line where one is at fault
  TTimedLines Lines;
};

// Reads LRC text: UTF-8 (an initial byte order mark skipped), lines ended by LF, CR LF or CR.
// A line may carry several time tags ("[00:12.00][01:30.50]text"), each giving a line of that
// text. Lines without a time tag and tags of other kinds ("[al:]", "[by:]") are passed over.
[[nodiscard]] TTimedLinesRead ParseTimedLines(std::string_view text);
// The LRC text of the lines: "[ti:]", "[ar:]" and "[offset:]" where set, then one "[mm:ss.xx]"
// line each, in UTF-8 with CR LF. Times are written to the hundredth, rounded to the nearest.
std::string TimedLinesText(const TTimedLines& lines);
// A time as the tags write it: "mm:ss.xx" (minutes in two digits at least).
std::string LineTimeText(int milliseconds);

// The LRC file of a recording: the recording's file name with ".lrc" in place of its extension.
std::filesystem::path TimedLinesFileName(const std::filesystem::path& recording);
// Reads an LRC file; refused with the reason when it is missing, unreadable or not LRC.
[[nodiscard]] TTimedLinesRead ReadTimedLines(const std::filesystem::path& file);
// Writes the file beside its old self and renames it over it only once complete and on disk.
// Throws std::runtime_error naming the file when it cannot be written; the old file stays then.
void WriteTimedLines(const std::filesystem::path& file, const TTimedLines& lines);
