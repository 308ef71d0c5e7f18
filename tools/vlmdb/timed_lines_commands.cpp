// vlmdb lrc: the lines of a recording timed in its LRC file, as the program reads them, and a
// check of them against the song's lines.
#include <iostream>
#include <stdexcept>

#include "catalogue/song_verses.h"
#include "catalogue/timed_lines.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "commands.h"
#include "options.h"

namespace {

constexpr const char* kLrcUsage = "DB SONG [K] [--media DIR] [--check]";

// Prints "mm:ss.xx<TAB>line" for each timed line, the offset applied. With --check prints
// instead each line that matches no line of the song and ends with 1 when there is one.
int Lrc(const std::vector<std::string>& args) {
  const bool hasIndex = args.size() > 2 && !args[2].starts_with("--");
  const TOptions options(args, hasIndex ? 3 : 2, {"--media"}, {"--check"});
  const int number = SongNumber(args[1]);
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  catalogue.MediaRoot = options.Value("--media").value_or(std::string());
  TVmSong& song = SongOf(catalogue, number);
  const auto index = hasIndex ? ParseNumber(args[2], 1, 1000000, "recording number") : 1;
  TVmMedia* recording = song.RecordingAt(static_cast<int>(index - 1));
  if (recording == nullptr)
    throw std::runtime_error("song " + song.Digits() + " has no recording " +
                             std::to_string(index));
  const TTimedLinesRead read =
      ReadTimedLines(TimedLinesFileName(recording->LocalFileName(TMediaLayout::mlCurrent)));
  if (!read.Ok) throw std::runtime_error(read.Error);
  const TTimedLines& lines = read.Lines;

  if (!options.Has("--check")) {
    for (std::size_t i = 0; i < lines.Lines.size(); ++i)
      std::cout << LineTimeText(lines.StartOf(i)) << '\t' << lines.Lines[i].Text << '\n';
    return kExitOk;
  }
  std::vector<std::string> texts;
  for (const TTimedLine& line : lines.Lines) texts.push_back(line.Text);
  const std::vector<int> matches = MatchSongLines(TimedSongLines(song), texts);
  int unmatched = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (matches[i] >= 0 || texts[i].empty()) continue;
    ++unmatched;
    std::cout << LineTimeText(lines.StartOf(i)) << '\t' << texts[i]
              << "\tmatches no line of the song\n";
  }
  return unmatched == 0 ? kExitOk : kExitFailure;
}

}  // namespace

std::vector<TCommand> TimedLinesCommands() {
  return {{"lrc", kLrcUsage, 2, 6, Lrc,
           "Prints a recording's timed lines; with --check those that match no line of the song "
           "(exit 1 when there is one)."}};
}
