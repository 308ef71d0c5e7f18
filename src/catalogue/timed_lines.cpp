/*
 * Turns LRC text into lines sorted by time and back into text. ReadTimedLines hands a file's bytes
 * to ParseTimedLines, which collects the leading time tags of each line and gives up at the first
 * fault, with the reason in Error. Times stay as tagged throughout; only StartOf applies the
 * offset, and LineAt goes through it. LineAt also needs the lines in time order, which the parser
 * sets up and any other code that fills Lines must keep.
 */
#include "catalogue/timed_lines.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "util/files.h"
#include "util/text_utils.h"

namespace {

// An hour either way, in milliseconds. Together with kMaxLineTime it keeps Time - Offset far
// inside the range of int.
constexpr int kMaxOffset = 3600000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits from pos on (at most maxDigits of them), as a number; count is how many were read.
int Digits(std::string_view text, std::size_t& pos, std::size_t maxDigits, std::size_t& count) {
  int value = 0;
  count = 0;
  // maxDigits also keeps value from overflowing. pos stops at the first character not taken, even
  // a further digit, so the caller must check what follows.
  while (pos < text.size() && IsDigit(text[pos]) && count < maxDigits) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  return value;
}

// ParseTimedLines collects a tkTime, refuses the whole text on a tkBadTime, and reads a tkOther as
// a named tag or as the start of the line's text.
enum class TTagKind { tkTime, tkBadTime, tkOther };

// Whether the inside of a bracket is a time: minutes, ":", two digits of seconds, optionally
// "." or ":" and one to three digits of fractions. A time whose seconds or minutes are out of
// range is a bad time, not another kind of tag.
TTagKind TimeTag(std::string_view inside, int& milliseconds) {
  std::size_t pos = 0;
  std::size_t count = 0;
  // Three digits are read although 99 is the limit, so that "100:00" is refused as a bad time
  // instead of passing as another kind of tag.
  const int minutes = Digits(inside, pos, 3, count);
  if (count == 0 || pos >= inside.size() || inside[pos] != ':') return TTagKind::tkOther;
  ++pos;
  const int seconds = Digits(inside, pos, 2, count);
  if (count != 2) return TTagKind::tkOther;
  int fraction = 0;
  if (pos < inside.size() && (inside[pos] == '.' || inside[pos] == ':')) {
    ++pos;
    fraction = Digits(inside, pos, 3, count);
    if (count == 0) return TTagKind::tkOther;
    // Scales the fraction to milliseconds by its number of digits: "5" and "50" both give 500,
    // "05" gives 50.
    for (std::size_t i = count; i < 3; ++i) fraction *= 10;
  }
  if (pos != inside.size()) return TTagKind::tkOther;
  if (seconds > 59) return TTagKind::tkBadTime;
  milliseconds = minutes * 60000 + seconds * 1000 + fraction;
  // The limit also keeps out 99:59.995, which LineTimeText would round up to 100:00.00, a time
  // that is refused here.
  return milliseconds > kMaxLineTime ? TTagKind::tkBadTime : TTagKind::tkTime;
}

bool ParseOffset(std::string_view value, int& offset) {
  std::string text = Trim(std::string(value));
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  // Eight characters are just enough for the lowest offset, "-3600000".
  if (text.empty() || text.size() > 8) return false;
  int parsed = 0;
  if (!TryTextToInt(text, parsed) || parsed < -kMaxOffset || parsed > kMaxOffset) return false;
  offset = parsed;
  return true;
}

std::string LineName(std::size_t number) {
  return "line " + std::to_string(number);
}

// Line breaks and brackets would end a tag or a line early.
std::string OneLine(const std::string& text, bool inTag) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\r' || c == '\n' || (inTag && c == ']')) c = ' ';
  }
  return line;
}

// Hands back fresh, empty Lines with Ok false, so nothing of a half-read text reaches the caller.
TTimedLinesRead Refused(std::string error) {
  TTimedLinesRead read;
  read.Error = std::move(error);
  return read;
}

}  // namespace

int TTimedLines::StartOf(std::size_t i) const {
  if (i >= Lines.size()) return -1;
  // With an offset of 500, a line tagged 12000 starts at 11500 and one tagged 200 at 0.
  return std::max(0, Lines[i].Time - Offset);
}

int TTimedLines::LineAt(int position) const {
  int found = -1;
  // Stops at the first line that starts later, hence the need for time order. Of several lines
  // with one start, the last is found.
  for (std::size_t i = 0; i < Lines.size() && StartOf(i) <= position; ++i)
    found = static_cast<int>(i);
  return found;
}

TTimedLinesRead ParseTimedLines(std::string_view text) {
  if (text.size() > kMaxTimedLinesBytes)
    return Refused("the file is larger than " + std::to_string(kMaxTimedLinesBytes / 1024) +
                   " KiB");
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string whole(text);
  const std::string valid = ValidUtf8(whole);
  if (valid != whole) {
    // The first byte that ValidUtf8 changed is the one reported, counted from 1. Both ends are
    // passed because the two texts may differ in length.
    const auto bad = std::mismatch(whole.begin(), whole.end(), valid.begin(), valid.end());
    return Refused("byte " + std::to_string(bad.first - whole.begin() + 1) + " is not UTF-8 text");
  }

  TTimedLinesRead read;
  TTimedLines& lines = read.Lines;
  std::size_t number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // CR LF is one line end; counted as two, it would put the line numbers in the error messages
    // out of step with the file.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++pos;
    ++number;
    if (line.size() > kMaxTimedLineLength)
      return Refused(LineName(number) + " is longer than " + std::to_string(kMaxTimedLineLength) +
                     " bytes");

    std::vector<int> times;
    std::size_t at = 0;
    // Only tags that follow one another from the first byte of the line count.
    // "[00:12.00][01:30.50]text" gives the times 12000 and 90500 and leaves at on "text".
    while (at < line.size() && line[at] == '[') {
      const std::size_t close = line.find(']', at);
      if (close == std::string_view::npos) break;
      const std::string_view inside = line.substr(at + 1, close - at - 1);
      int time = 0;
      const TTagKind kind = TimeTag(inside, time);
      if (kind == TTagKind::tkBadTime)
        return Refused(LineName(number) + ": \"" + std::string(inside) +
                       "\" is not a time (minutes up to 99, seconds up to 59)");
      if (kind == TTagKind::tkOther) {
        // A tag of another kind stands alone on its line; after a time it is the line's text.
        const std::size_t colon = inside.find(':');
        // So "[00:05.00][Chorus] la" keeps "[Chorus] la" as its text, while a line that starts
        // with "[Chorus]" has no time and is passed over.
        if (!times.empty() || colon == std::string_view::npos) break;
        const std::string name = LowerCase(std::string(Trim(std::string(inside.substr(0, colon)))));
        const std::string value = Trim(std::string(inside.substr(colon + 1)));
        // A repeated tag overwrites the earlier value. The last branch stores the offset within
        // its own condition and is entered only when that fails.
        if (name == "ti") {
          lines.Title = value;
        } else if (name == "ar") {
          lines.Artist = value;
        } else if (name == "offset" && !ParseOffset(value, lines.Offset)) {
          return Refused(LineName(number) + ": the offset \"" + value +
                         "\" is not a number of milliseconds within an hour");
        }
        at = line.size();
        break;
      }
      if (times.size() == kMaxTagsOnALine)
        return Refused(LineName(number) + " has more than " + std::to_string(kMaxTagsOnALine) +
                       " time tags");
      times.push_back(time);
      at = close + 1;
    }
    if (times.empty()) continue;
    // The text may be empty: a lone "[00:30.00]" gives a blank line, which LineAt finds from then
    // on in place of the line before.
    const std::string lineText = Trim(std::string(line.substr(std::min(at, line.size()))));
    for (const int time : times) {
      if (lines.Lines.size() == kMaxTimedLineCount)
        return Refused("the file has more than " + std::to_string(kMaxTimedLineCount) +
                       " timed lines");
      lines.Lines.push_back({time, lineText});
    }
  }
  if (lines.Lines.empty()) return Refused("the file holds no timed line");
  // A line with several tags has put its repeats side by side, whatever their times, so the list
  // must be sorted before LineAt can use it.
  std::stable_sort(lines.Lines.begin(), lines.Lines.end(),
                   [](const TTimedLine& a, const TTimedLine& b) { return a.Time < b.Time; });
  read.Ok = true;
  return read;
}

std::string LineTimeText(int milliseconds) {
  // Rounded before it is split, so that a carry reaches the minutes: 59996 gives 6000 hundredths
  // and "01:00.00", not 60 seconds.
  const int hundredths = (std::max(0, milliseconds) + 5) / 10;
  return IntToTextPadded(hundredths / 6000, 2) + ':' + IntToTextPadded(hundredths / 100 % 60, 2) +
         '.' + IntToTextPadded(hundredths % 100, 2);
}

std::string TimedLinesText(const TTimedLines& lines) {
  std::string text;
  if (!lines.Title.empty()) text += "[ti:" + OneLine(lines.Title, true) + "]\r\n";
  if (!lines.Artist.empty()) text += "[ar:" + OneLine(lines.Artist, true) + "]\r\n";
  // The times below are written without the offset, as the reader applies this tag itself;
  // shifting them too would count it twice.
  if (lines.Offset != 0) text += "[offset:" + std::to_string(lines.Offset) + "]\r\n";
  for (const TTimedLine& line : lines.Lines) {
    // A blank keeps a text that begins with a bracket from reading as a further tag.
    const char* gap = line.Text.starts_with('[') ? " " : "";
    text += '[' + LineTimeText(line.Time) + ']' + gap + OneLine(line.Text, false) + "\r\n";
  }
  return text;
}

std::filesystem::path TimedLinesFileName(const std::filesystem::path& recording) {
  std::filesystem::path file = recording;
  // Recordings that differ only in their extension share one LRC file.
  return file.replace_extension(".lrc");
}

TTimedLinesRead ReadTimedLines(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return Refused("cannot open " + file.string());
  // One byte more than the limit is enough for ParseTimedLines to see that a file is too large,
  // without reading all of it.
  std::string text(kMaxTimedLinesBytes + 1, '\0');
  stream.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail bits but not the bad bit, so it is no
  // error here; gcount gives its length.
  if (stream.bad()) return Refused("cannot read " + file.string());
  text.resize(static_cast<std::size_t>(stream.gcount()));
  TTimedLinesRead read = ParseTimedLines(text);
  if (!read.Ok) read.Error = file.string() + ": " + read.Error;
  return read;
}

void WriteTimedLines(const std::filesystem::path& file, const TTimedLines& lines) {
  if (!WriteTextFile(TimedLinesText(lines), file))
    throw std::runtime_error("cannot write the timed lines to " + file.string());
}
