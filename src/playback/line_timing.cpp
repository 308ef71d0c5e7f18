/*
 * Collects line times while a recording plays, corrects them, finds a position's line and verse,
 * and repeats a stretch of lines. Stamping and nudging both keep the times from running backwards.
 * The loop gets no notice from the player: it remembers the marks it set and counts as running
 * only while the player still holds the same two.
 */
#include "playback/line_timing.h"

#include <algorithm>

#include "playback/vm_player.h"

namespace {

// The file keeps hundredths: a stamp rounded so reads back as it was taken.
int Hundredths(int milliseconds) {
  // 1234 becomes 1230 and 1235 becomes 1240; a negative time counts as 0.
  return (std::max(0, milliseconds) + 5) / 10 * 10;
}

}  // namespace

bool TLineStamper::Stamp(int position) {
  if (Done() || position < 0) return false;
  const int time = Hundredths(position);
  if (!m_lines.empty() && time < m_lines.back().Time) return false;
  // The size is read before the line is added, so it is the index of the song line being stamped.
  m_lines.push_back({time, m_songLines[m_lines.size()]});
  return true;
}

TTimedLines TLineStamper::Result(const std::string& title, const std::string& artist) const {
  TTimedLines lines;
  lines.Title = title;
  lines.Artist = artist;
  lines.Lines = m_lines;
  return lines;
}

bool NudgeLine(TTimedLines& lines, std::size_t i, int delta) {
  if (i >= lines.Lines.size()) return false;
  const int low = i == 0 ? 0 : lines.Lines[i - 1].Time;
  const int high = i + 1 == lines.Lines.size() ? kMaxLineTime : lines.Lines[i + 1].Time;
  // Between neighbours at 1000 and 2000, a line at 1950 nudged by 100 stops at 2000. The clamp
  // needs low <= high, so the times must already ascend.
  lines.Lines[i].Time = std::clamp(lines.Lines[i].Time + delta, low, high);
  return true;
}

void ShiftLines(TTimedLines& lines, int delta) {
  lines.Offset -= delta;
}

TLinePlace TVerseTimes::PlaceAt(int position) const {
  TLinePlace place;
  place.Line = m_lines.LineAt(position);
  const auto verseOf = [&](int line) {
    return line >= 0 && static_cast<std::size_t>(line) < m_verseOfLine.size() ? m_verseOfLine[line]
                                                                              : -1;
  };
  for (int line = place.Line; line >= 0 && place.Verse < 0; --line) place.Verse = verseOf(line);
  for (std::size_t line = static_cast<std::size_t>(place.Line + 1); line < m_lines.Lines.size();
       ++line) {
    const int verse = verseOf(static_cast<int>(line));
    if (verse >= 0 && verse != place.Verse) {
      place.NextVerseStart = m_lines.StartOf(line);
      break;
    }
  }
  return place;
}

bool TLineLoop::Start(TVmPlayer& player, const TTimedLines& lines) {
  if (!player.IsPlayerActive(false)) return false;
  const int line = lines.LineAt(player.PlayerPosition());
  if (line < 0) return false;
  m_first = m_last = line;
  return Apply(player, lines);
}

bool TLineLoop::Extend(TVmPlayer& player, const TTimedLines& lines) {
  if (!Active(player) || static_cast<std::size_t>(m_last + 1) >= lines.Lines.size()) return false;
  ++m_last;
  return Apply(player, lines);
}

void TLineLoop::End(TVmPlayer& player) {
  if (Active(player)) player.ClearMarks();
  m_first = m_last = m_from = m_to = -1;
}

bool TLineLoop::Active(const TVmPlayer& player) const {
  // Unset marks are -1 on both sides, so without the first test an idle loop would match an
  // unmarked player.
  return m_from >= 0 && player.MarkAPosition() == m_from && player.MarkBPosition() == m_to;
}

bool TLineLoop::Apply(TVmPlayer& player, const TTimedLines& lines) {
  const auto next = static_cast<std::size_t>(m_last + 1);
  const int from = lines.StartOf(static_cast<std::size_t>(m_first));
  const int to = next < lines.Lines.size() ? lines.StartOf(next) : player.PlayerLength();
  // An unknown length arrives as -1 and is refused here, as are two lines that start together.
  if (to <= from || !player.LoopStretch(from, to)) {
    m_first = m_last = m_from = m_to = -1;
    return false;
  }
  m_from = from;
  m_to = to;
  return true;
}
