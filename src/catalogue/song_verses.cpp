#include "catalogue/song_verses.h"

#include "catalogue/vm_song.h"
#include "util/codecs.h"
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

// The base letter of an accented Latin letter written as one character (those of Latin-1 and
// of the transliteration); 0 for any other.
char16_t BaseLetter(char16_t c) {
  static constexpr struct {
    char16_t Letter;
    char16_t Base;
  } kLetters[] = {
      {0xE0, 'a'},   {0xE1, 'a'},   {0xE2, 'a'},   {0xE4, 'a'},   {0xE7, 'c'},   {0xE8, 'e'},
      {0xE9, 'e'},   {0xEA, 'e'},   {0xEB, 'e'},   {0xEC, 'i'},   {0xED, 'i'},   {0xEE, 'i'},
      {0xEF, 'i'},   {0xF1, 'n'},   {0xF2, 'o'},   {0xF3, 'o'},   {0xF4, 'o'},   {0xF6, 'o'},
      {0xF9, 'u'},   {0xFA, 'u'},   {0xFB, 'u'},   {0xFC, 'u'},   {0x101, 'a'},  {0x113, 'e'},
      {0x12B, 'i'},  {0x14D, 'o'},  {0x15B, 's'},  {0x16B, 'u'},  {0x1E0D, 'd'}, {0x1E25, 'h'},
      {0x1E37, 'l'}, {0x1E39, 'l'}, {0x1E41, 'm'}, {0x1E43, 'm'}, {0x1E45, 'n'}, {0x1E47, 'n'},
      {0x1E5B, 'r'}, {0x1E5D, 'r'}, {0x1E63, 's'}, {0x1E6D, 't'},
  };
  // A capital is 0x20 below its small letter in Latin-1, one below it in the other ranges.
  for (const auto& entry : kLetters) {
    const int capital = entry.Letter - (entry.Letter < 0x100 ? 0x20 : 1);
    if (c == entry.Letter || c == capital) return entry.Base;
  }
  return 0;
}

// What two lines are compared by: their letters and digits, small, with accents and the native
// script's dot below left out, so that a line matches whether its accents are written as one
// character or as a letter and a combining mark, and whatever its punctuation and blanks.
std::u16string LineKey(const std::string& line) {
  std::u16string key;
  for (const char16_t c : Utf8ToUtf16(line)) {
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') key += static_cast<char16_t>(c + 0x20);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    } else if (const char16_t base = BaseLetter(c)) {
      key += base;
    } else if (c == 0x9DC || c == 0x9DD || c == 0x9DF) {
      // The Bengali letters with their dot below as one character: the letter without it.
      key += c == 0x9DF ? char16_t{0x9AF} : static_cast<char16_t>(c - 0x9DC + 0x9A1);
    } else if (!(c >= 0x300 && c <= 0x36F) && c != 0x9BC && c != 0x964 && c != 0x965 &&
               !(c >= 0x2000 && c <= 0x206F) && c != 0xA0) {
      key += c;
    }
  }
  return key;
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
  std::vector<std::u16string> song;
  for (const std::string& line : songLines) song.push_back(LineKey(line));
  std::vector<int> matches;
  std::size_t next = 0;
  for (const std::string& timed : timedLines) {
    const std::u16string text = LineKey(timed);
    int found = -1;
    if (text.empty()) {
      matches.push_back(found);
      continue;
    }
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

std::string MarkSungLine(const std::string& page, const std::vector<std::string>& songLines,
                         int line) {
  if (line < 0 || static_cast<std::size_t>(line) >= songLines.size()) return page;
  std::size_t from = 0;
  for (int i = 0; i <= line; ++i) {
    std::string text = songLines[static_cast<std::size_t>(i)];
    std::size_t at = page.find(text, from);
    if (at == std::string::npos) {
      text = EscapeHtml(text);
      at = page.find(text, from);
    }
    if (at == std::string::npos) return page;
    if (i == line)
      return page.substr(0, at) + "<span style=\"background-color:#FFE7A0;\">" + text + "</span>" +
             page.substr(at + text.size());
    from = at + text.size();
  }
  return page;
}
