#include "catalogue/song_verses.h"

#include "catalogue/vm_song.h"
#include "util/text_utils.h"

namespace {

// The field letter whose text TimedSongLines takes.
char TimedField(TVmSong& song) {
  for (const char field : {kRomanField, kNativeField, kEnglishField}) {
    if (!FieldVerses(song, field).empty()) return field;
  }
  return kRomanField;
}

// Markup in brackets is a letter or "/" right after "[" and a "]" further on.
std::string WithoutMarkup(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::size_t close = line.find(']', i);
    const bool markup = line[i] == '[' && i + 1 < line.size() && close != std::string::npos &&
                        (line[i + 1] == '/' || (line[i + 1] >= 'a' && line[i + 1] <= 'z') ||
                         (line[i + 1] >= 'A' && line[i + 1] <= 'Z'));
    if (markup) {
      i = close;
    } else {
      text += line[i];
    }
  }
  return text;
}

std::string Normalised(const std::string& line) {
  return LowerCase(Trim(line));
}

}  // namespace

std::vector<std::string> FieldLines(TVmSong& song, char field) {
  if (field != kNativeField && field != kRomanField && field != kEnglishField) return {};
  const std::string tag(1, field);
  std::string text = song.ChildText(tag);
  if (Trim(text).empty()) text = song.ChildText(tag + "2");
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (field == kEnglishField) line = WithoutMarkup(line);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<TVerse> FieldVerses(TVmSong& song, char field) {
  std::vector<TVerse> verses;
  bool open = false;
  for (std::string& line : FieldLines(song, field)) {
    if (Trim(line).empty()) {
      open = false;
      continue;
    }
    if (!open) verses.emplace_back();
    open = true;
    verses.back().push_back(std::move(line));
  }
  return verses;
}

TSongVerses ShownVerses(TVmSong& song, const std::string& fields) {
  TSongVerses shown;
  for (const char field : fields) {
    if (shown.Fields.find(field) != std::string::npos) continue;
    std::vector<TVerse> verses = FieldVerses(song, field);
    if (verses.empty()) continue;
    shown.Fields += field;
    shown.Verses.push_back(std::move(verses));
  }
  for (const auto& verses : shown.Verses) {
    if (verses.size() != shown.Verses.front().size()) {
      shown.Fields.resize(1);
      shown.Verses.resize(1);
      break;
    }
  }
  return shown;
}

std::vector<std::string> TimedSongLines(TVmSong& song) {
  std::vector<std::string> lines;
  for (TVerse& verse : FieldVerses(song, TimedField(song)))
    for (std::string& line : verse) lines.push_back(std::move(line));
  return lines;
}

int VerseOfSongLine(TVmSong& song, std::size_t line) {
  std::size_t first = 0;
  const std::vector<TVerse> verses = FieldVerses(song, TimedField(song));
  for (std::size_t v = 0; v < verses.size(); ++v) {
    if (line < first + verses[v].size()) return static_cast<int>(v);
    first += verses[v].size();
  }
  return -1;
}

std::vector<int> MatchSongLines(const std::vector<std::string>& songLines,
                                const std::vector<std::string>& timedLines) {
  std::vector<std::string> song;
  for (const std::string& line : songLines) song.push_back(Normalised(line));
  std::vector<int> matches;
  std::size_t next = 0;
  for (const std::string& timed : timedLines) {
    const std::string text = Normalised(timed);
    int found = -1;
    // The next line of that text from where the last match stood, else the first one at all.
    for (std::size_t round = 0; round < 2 && found < 0; ++round) {
      for (std::size_t i = round == 0 ? next : 0; i < song.size(); ++i) {
        if (song[i] == text) {
          found = static_cast<int>(i);
          break;
        }
      }
    }
    if (found >= 0) next = static_cast<std::size_t>(found) + 1;
    matches.push_back(found);
  }
  return matches;
}
