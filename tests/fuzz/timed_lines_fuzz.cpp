// Feeds arbitrary bytes to the LRC reader: nothing may crash, hang or grow past the limits, the
// lines it reads come in order of time, each on one line, and what the writer makes of them
// reads back as the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/timed_lines.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TTimedLinesRead read = ParseTimedLines(bytes);
  if (!read.Ok) {
    Require(!read.Error.empty());
    return 0;
  }
  const TTimedLines& lines = read.Lines;
  Require(!lines.Lines.empty() && lines.Lines.size() <= kMaxTimedLineCount);
  for (std::size_t i = 0; i < lines.Lines.size(); ++i) {
    const TTimedLine& line = lines.Lines[i];
    Require(line.Time >= 0 && line.Time <= kMaxLineTime);
    Require(i == 0 || lines.Lines[i - 1].Time <= line.Time);
    Require(line.Text.find_first_of("\r\n") == std::string::npos);
    Require(lines.LineAt(lines.StartOf(i)) >= static_cast<int>(i));
  }
  const std::string written = TimedLinesText(lines);
  const TTimedLinesRead again = ParseTimedLines(written);
  Require(again.Ok && again.Lines.Lines.size() == lines.Lines.size());
  Require(TimedLinesText(again.Lines) == written);
  return 0;
}
