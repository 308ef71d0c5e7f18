// Lines timed to the recording playing: stamping the song's lines at the recording's positions,
// following the lines and verses as it plays, and looping one line (or a few) with the A-B
// stretch of the player. Positions are the recording's own time, whatever the speed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalogue/timed_lines.h"

class TVmPlayer;

// Stamps the song's lines one after another.
class TLineStamper {
 public:
  explicit TLineStamper(std::vector<std::string> songLines) : m_songLines(std::move(songLines)) {}

  // The index of the song's line that the next stamp starts; the line count when all have one.
  std::size_t Next() const { return m_lines.size(); }
  bool Done() const { return m_lines.size() == m_songLines.size(); }
  const std::vector<std::string>& SongLines() const { return m_songLines; }
  // Stamps the next line at the position (milliseconds, rounded to the hundredth the file
  // keeps). False, stamping nothing, when all are stamped or the position is before the last
  // stamp.
  bool Stamp(int position);
  // The lines stamped so far, with the title and singer the file names.
  TTimedLines Result(const std::string& title, const std::string& artist) const;

 private:
  std::vector<std::string> m_songLines;
  std::vector<TTimedLine> m_lines;
};

// The step of a nudge: a tenth of a second.
constexpr int kNudgeStep = 100;
// Moves line i by delta milliseconds, kept between its neighbours and at or after 0. False for
// a line that does not exist.
bool NudgeLine(TTimedLines& lines, std::size_t i, int delta);
// Every line later by delta milliseconds (earlier when negative), through the file's offset.
void ShiftLines(TTimedLines& lines, int delta);

// Where a position falls among the timed lines and the song's verses.
struct TLinePlace {
  int Line = -1;            // the timed line playing, or -1 before the first
  int Verse = -1;           // the verse of its song line; -1 for a line that matches none
  int NextVerseStart = -1;  // where the next verse's first timed line starts; -1 for none
};

// The timed lines of one recording with each line's verse (from MatchSongLines and
// VerseOfSongLine; -1 where the line matches no song line).
class TVerseTimes {
 public:
  TVerseTimes() = default;
  TVerseTimes(TTimedLines lines, std::vector<int> verseOfLine)
      : m_lines(std::move(lines)), m_verseOfLine(std::move(verseOfLine)) {}

  const TTimedLines& Lines() const { return m_lines; }
  bool Empty() const { return m_lines.Lines.empty(); }
  // The line and verse at the position; the verse of the latest line before it that has one.
  TLinePlace PlaceAt(int position) const;

 private:
  TTimedLines m_lines;
  std::vector<int> m_verseOfLine;
};

// The line practised over and over: the player's A-B stretch from a line's start to the start
// of the line after the last one looped (the recording's end after the last line).
class TLineLoop {
 public:
  // Loops the line playing at the player's position; false when the player plays nothing or
  // the position is before the first line.
  bool Start(TVmPlayer& player, const TTimedLines& lines);
  // Takes the next line into the loop; false when no loop runs or there is no next line.
  bool Extend(TVmPlayer& player, const TTimedLines& lines);
  // Ends the loop; the recording plays on.
  void End(TVmPlayer& player);
  // Whether the player still loops this stretch (a seek or a new recording ends it).
  bool Active(const TVmPlayer& player) const;
  int First() const { return m_first; }
  int Last() const { return m_last; }

 private:
  bool Apply(TVmPlayer& player, const TTimedLines& lines);

  int m_first = -1;
  int m_last = -1;
  int m_from = -1;
  int m_to = -1;
};
