/*
 * Turns song texts and typed queries into forms that can be compared, and finds the places in a
 * line that a query matched. Song fields are copied out, cut into numbered lines and split into
 * words, which are folded to plain letters or reduced to initials; query text goes through the
 * same splitting and folding. Index, query and marks agree only while they share these helpers, so
 * a change to what counts as a word, a line or a base letter also makes existing index files
 * disagree with new queries. The functions keep no state between calls, and positions are byte
 * offsets into UTF-8.
 */
#include "find/find_text.h"

#include <algorithm>
#include <optional>

#include "catalogue/search_keys.h"
#include "catalogue/vm_song.h"
#include "util/text_utils.h"

namespace {

// Indexed by the numeric value of TFindField, so the order must follow the enum. Entry 0 is the
// title, which is read through its own method; the others are names of the song's child nodes.
constexpr std::array<std::string_view, kFindFieldCount> kFieldNames = {
    "title", "r", "r2", "n", "n2", "e", "e2", "o", "o2"};

// Base letters of U+00C0 to U+024F and U+1E00 to U+1EFF, "." where a character has none.
constexpr std::string_view kLatinBase =
    "aaaaaa.ceeeeiiii.nooooo..uuuuy..aaaaaa.ceeeeiiii.nooooo..uuuuy.yaaaaaaccccccccdd..eeeeeeee"
    "eegggggggghh..iiiiiiiii...jjkk.llllll....nnnnnn...oooooo..rrrrrrsssssssstttt..uuuuuuuuuuuu"
    "wwyyyzzzzzz.................................oo.............uu............................a"
    "aiioouuuuuuuuuu.aaaa....ggkkoooo..j...gg..nnaa....aaaaeeeeiiiioooorrrruuuusstt..hh......aa"
    "eeooooooooyy............................";
constexpr std::string_view kLatinAdditionalBase =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmmmmmmnnnnnnnnoooooooopppprr"
    "rrrrrrssssssssssttttttttuuuuuuuuuuvvvvwwwwwwwwwwxxxxyyzzzzzzhtwy......aaaaaaaaaaaaaaaaaaaa"
    "aaaaeeeeeeeeeeeeeeeeiiiioooooooooooooooooooooooouuuuuuuuuuuuuuyyyyyyyy......";
// The tables are read at the code point minus the start of its block, so a missing or extra
// character would shift every letter after it or run past the end.
static_assert(kLatinBase.size() == 0x250 - 0xC0);
static_assert(kLatinAdditionalBase.size() == 0x100);

// The code point at text[at] and its length in bytes; a byte that starts no valid sequence
// reads as itself (a value above 0x10FFFF never matches a rule below) with length 1.
char32_t NextCodePoint(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  length = 1;
  if (first < 0x80) return first;
  std::size_t more = 0;
  char32_t value = 0;
  // C0 and C1 are left out because they could only begin an overlong form. As an example, the
  // bytes E0 A6 95 give 0, then 0x26, then 0x26 * 64 + 0x15 = 0x995.
  if (first >= 0xC2 && first < 0xE0) {
    more = 1;
    value = first & 0x1F;
  } else if (first >= 0xE0 && first < 0xF0) {
    more = 2;
    value = first & 0x0F;
  } else if (first >= 0xF0 && first < 0xF5) {
    more = 3;
    value = first & 0x07;
  } else {
    return 0x110000 + first;
  }
  if (text.size() - at <= more) return 0x110000 + first;
  for (std::size_t i = 1; i <= more; ++i) {
    // Only the first byte is given up, with length 1, so reading resumes at the very next byte and
    // a valid character there is not swallowed.
    if ((byte(at + i) & 0xC0) != 0x80) return 0x110000 + first;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  length = 1 + more;
  return value;
}

bool IsCombiningLatin(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF);
}

// Indic combining signs: the marks of the Bengali and Devanagari blocks and nukta-forms.
bool IsNativeSign(char32_t c) {
  if (c >= 0x0900 && c <= 0x097F) {
    return c <= 0x0903 || (c >= 0x093A && c <= 0x094F && c != 0x093D) ||
           (c >= 0x0951 && c <= 0x0957) || c == 0x0962 || c == 0x0963;
  }
  if (c >= 0x0980 && c <= 0x09FF) {
    return (c >= 0x0981 && c <= 0x0983) || c == 0x09BC || (c >= 0x09BE && c <= 0x09CD) ||
           c == 0x09D7 || c == 0x09E2 || c == 0x09E3 || c == 0x09FE;
  }
  // The zero-width joiners lie in the range that IsWordChar rejects. Counting them as signs keeps
  // them from splitting a word in FindTokens and lets BareNative drop them.
  return c == 0x200C || c == 0x200D;
}

bool IsNative(char32_t c) {
  return c >= 0x0900 && c <= 0x0DFF;
}

// Whether a character belongs to a word: ASCII letters and digits, and any character beyond
// ASCII except the general punctuation, the CJK punctuation and the invalid bytes.
bool IsWordChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x0964 && c <= 0x0965) return false;  // danda and double danda
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c == 0xFEFF || c >= 0x110000) return false;
  return true;
}

// The base letter of a Latin character, or 0 when it has none.
char LatinBase(char32_t c) {
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c) : 0;
  }
  char base = '.';
  if (c >= 0xC0 && c < 0x250) base = kLatinBase[c - 0xC0];
  if (c >= 0x1E00 && c < 0x1F00) base = kLatinAdditionalBase[c - 0x1E00];
  return base == '.' ? 0 : base;
}

// The capital a letter stands for among initials: PhoneticKey's fold of the letter alone.
char InitialOf(char letter) {
  const char16_t wide[1] = {static_cast<char16_t>(letter)};
  const std::string key = PhoneticKey(std::u16string_view(wide, 1));
  return key.size() == 1 ? key[0] : 0;
}

// The initial of a word, 0 when it does not begin with a letter.
char WordInitial(std::string_view word) {
  if (word.empty()) return 0;
  std::size_t length = 0;
  const char base = LatinBase(NextCodePoint(word, 0, length));
  return base == 0 ? 0 : InitialOf(base);
}

// Calls take with each non-blank line of the text, trimmed, until it returns false. With
// markup, what is in square brackets is removed and paragraphs and breaks end a line; a few
// entities are decoded and runs of blanks made one.
template <typename TTake>
void ForEachLine(std::string_view text, bool markup, TTake take) {
  std::string line;
  const auto end = [&] {
    const std::size_t first = line.find_first_not_of(" \t");
    bool more = true;
    // A blank line is not handed on and so gets no number; the empty piece between CR and LF
    // vanishes the same way.
    if (first != std::string::npos) {
      const std::size_t last = line.find_last_not_of(" \t");
      more = take(line.substr(first, last - first + 1));
    }
    line.clear();
    return more;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t next = text.find_first_of(markup ? "\r\n[& " : "\r\n", i);
    line.append(text.substr(i, (next == std::string_view::npos ? text.size() : next) - i));
    if (next == std::string_view::npos) break;
    i = next;
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (!end()) return;
      ++i;
    } else if (c == ' ') {
      if (line.empty() || line.back() != ' ') line += ' ';
      ++i;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i);
      // A bracket that never closes drops the rest of the text, but the line gathered before it is
      // still delivered below.
      if (close == std::string_view::npos) break;
      std::string tag(text.substr(i + 1, close - i - 1));
      for (char& t : tag) t = static_cast<char>(t >= 'A' && t <= 'Z' ? t - 'A' + 'a' : t);
      i = close + 1;
      // The prefix test also takes "br/" and "br /". Tags not listed here disappear without ending
      // the line, so the words around them stay on one line.
      if (tag.starts_with("br") || tag == "p" || tag == "/p" || tag.starts_with("p ") ||
          tag == "div" || tag == "/div") {
        if (!end()) return;
      }
    } else {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&nbsp;", ' '}, {"&amp;", '&'}, {"&quot;", '"'},
          {"&#39;", '\''}, {"&lt;", '<'},  {"&gt;", '>'}};
      char decoded = '&';
      // An ampersand that starts no known entity is kept as it is. Decoded text is not read again:
      // "&amp;lt;" becomes "&lt;", not "<".
      std::size_t length = 1;
      for (const auto& [entity, value] : kEntities) {
        if (text.substr(i).starts_with(entity)) {
          decoded = value;
          length = entity.size();
          break;
        }
      }
      line += decoded;
      i += length;
    }
  }
  end();
}

void AppendLines(std::vector<TFindLine>& lines, TFindField field, std::string_view text) {
  int index = 0;
  // The markup test and the counting of non-blank lines must stay the same as in FindLineText, or
  // a line number stored in the index would fetch another line.
  ForEachLine(text, field >= TFindField::ffE, [&](std::string line) {
    lines.push_back({field, index++, std::move(line)});
    return true;
  });
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view FindFieldName(TFindField field) {
  return kFieldNames[static_cast<std::size_t>(field)];
}

int FindTier(TFindField field, int line) {
  switch (field) {
    case TFindField::ffTitle:
      return 0;
    case TFindField::ffR:
    case TFindField::ffR2:
    case TFindField::ffN:
    case TFindField::ffN2:
      return line == 0 ? 0 : 1;
    case TFindField::ffE:
    case TFindField::ffE2:
      return 2;
    default:
      return 3;
  }
}

TFindSongTexts CopyFindTexts(TVmSong& song) {
  TFindSongTexts texts;
  texts.Number = song.Number();
  texts.Title = song.TitleUtf8();
  for (int i = 1; i < kFindFieldCount; ++i)
    texts.Texts[i - 1] = song.ChildText(std::string(kFieldNames[i]));
  return texts;
}

std::vector<TFindLine> FindLines(const TFindSongTexts& song) {
  std::vector<TFindLine> lines;
  AppendLines(lines, TFindField::ffTitle, song.Title);
  for (int pair = 0; pair < 4; ++pair) {
    // Fields come in pairs, and the second is used just when the first is empty. For pair 2,
    // Texts[4] is "e" and Texts[5] is "e2"; adding 1 gives their field values 5 and 6, since the
    // title holds 0.
    int chosen = 2 * pair;
    if (song.Texts[chosen].empty()) ++chosen;
    const auto field = static_cast<TFindField>(chosen + 1);
    AppendLines(lines, field, song.Texts[chosen]);
  }
  return lines;
}

std::optional<std::string> FindLineText(TVmSong& song, TFindField field, int line) {
  // The view below may point into this string, so it must live, unchanged, until the walk over the
  // lines ends.
  std::string scratch;
  const std::string_view text =
      field == TFindField::ffTitle ? std::string_view(scratch = song.TitleUtf8())
                                   : song.ChildTextView(std::string(FindFieldName(field)), scratch);
  std::optional<std::string> found;
  int index = 0;
  ForEachLine(text, field >= TFindField::ffE, [&](std::string text) {
    if (index++ < line) return true;
    found = std::move(text);
    return false;
  });
  return found;
}

// Accents go whether they are part of the character or follow it: E with U+0301 becomes "e".
// Characters without a Latin base letter are kept, invalid bytes are dropped, and a word made of
// combining marks alone becomes empty.
std::string FoldWord(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  std::size_t at = 0;
  while (at < word.size()) {
    std::size_t length = 0;
    const char32_t c = NextCodePoint(word, at, length);
    if (!IsCombiningLatin(c)) {
      const char base = LatinBase(c);
      if (base != 0) {
        out += base;
      } else if (c < 0x110000) {
        AppendUtf8(out, c);
      }
    }
    at += length;
  }
  return out;
}

// Leaves consonants and independent vowels: U+0995 U+09C3 U+09B7 U+09CD U+09A3 becomes U+0995
// U+09B7 U+09A3. Precomposed nukta letters are mapped because the same letter may be written as
// base plus nukta, and there the nukta is dropped as a sign; both spellings must end up equal.
std::string BareNative(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    char32_t c = NextCodePoint(text, at, length);
    // The precomposed nukta letters stand for their base letters.
    if (c == 0x09DC) c = 0x09A1;
    if (c == 0x09DD) c = 0x09A2;
    if (c == 0x09DF) c = 0x09AF;
    if (c >= 0x0958 && c <= 0x095F) {
      static constexpr char32_t kDevanagariBase[] = {0x0915, 0x0916, 0x0917, 0x091C,
                                                     0x0921, 0x0922, 0x092B, 0x092F};
      // U+095B, for example, is entry 3 and becomes U+091C.
      c = kDevanagariBase[c - 0x0958];
    }
    if (!IsNativeSign(c)) {
      if (c < 0x110000) {
        AppendUtf8(out, c);
      } else {
        // An invalid byte is copied unchanged here, whereas FoldWord leaves it out.
        out += text[at];
      }
    }
    at += length;
  }
  return out;
}

bool HasNativeScript(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    if (IsNative(NextCodePoint(text, at, length))) return true;
    at += length;
  }
  return false;
}

// Ranges are half-open and in order. "hari-nama das" gives 0 to 4, joined to the next, then 5 to 9
// and 10 to 13. Exactly one ASCII hyphen joins; two hyphens or a hyphen beside a blank do not.
std::vector<TFindToken> FindTokens(std::string_view line) {
  std::vector<TFindToken> tokens;
  std::size_t at = 0;
  bool inWord = false;
  while (at < line.size()) {
    std::size_t length = 0;
    const char32_t c = NextCodePoint(line, at, length);
    // Signs may continue a word even where IsWordChar alone would refuse them, as with the
    // zero-width joiners.
    const bool word = IsWordChar(c) || (inWord && (IsCombiningLatin(c) || IsNativeSign(c)));
    if (word && !inWord) {
      // A hyphen right before this word (after the previous one) joins the two.
      if (!tokens.empty() && tokens.back().End + 1 == at && line[at - 1] == '-')
        tokens.back().JoinedToNext = true;
      tokens.push_back({at, at + length, false});
    } else if (word) {
      tokens.back().End = at + length;
    }
    inWord = word;
    at += length;
  }
  return tokens;
}

// Gives the initials of whole words and, where hyphens make a difference, those of all parts as
// well. If each letter folds to its own capital, "hari-nama das" gives "HD HND", so both "hd" and
// "hnd" can find it. The space keeps a query, which has none, from matching across the two.
std::string LineInitials(std::string_view line) {
  const std::vector<TFindToken> tokens = FindTokens(line);
  std::string words;
  std::string parts;
  bool startsWord = true;
  for (const TFindToken& token : tokens) {
    const char initial = WordInitial(line.substr(token.Begin, token.End - token.Begin));
    if (initial != 0) {
      parts += initial;
      if (startsWord) words += initial;
    }
    startsWord = !token.JoinedToNext;
  }
  if (parts == words) return words;
  return words + ' ' + parts;
}

std::string QueryInitials(std::string_view text) {
  std::string initials;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    const char32_t c = NextCodePoint(text, at, length);
    at += length;
    if (c == ' ' || c == '\t' || IsCombiningLatin(c)) continue;
    const char base = LatinBase(c);
    // One digit, hyphen or native letter makes the whole text unusable as initials, and the empty
    // result says so. Blanks are skipped above, so "h n d" reads like "hnd".
    if (base == 0) return std::string();
    initials += InitialOf(base);
  }
  return initials;
}

TFindWay DecideWay(std::string_view text, TFindWay forced) {
  if (forced != TFindWay::fwAuto) return forced;
  if (HasNativeScript(text)) return TFindWay::fwNative;
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  const std::string_view word = text.substr(first, last - first);
  const bool letters = std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  // Fewer than three letters cannot match in a trigram index. "hkhk" is taken as initials; "ha",
  // "hare krishna" with its blank, and an empty text go to the word search.
  if (letters && word.size() >= 3 && word.size() <= 12) return TFindWay::fwFirst;
  return TFindWay::fwWords;
}

// A single short word such as "hari" could be initials or the word itself. That doubt exists only
// when the way was left open, so a forced way gives false.
bool FindsWordsToo(std::string_view text, TFindWay forced) {
  return forced == TFindWay::fwAuto && DecideWay(text, forced) == TFindWay::fwFirst;
}

// The text hare "radha govinda" kris becomes "hare" "radha govinda" "kris"*, which FTS5 reads as
// three phrases that must all occur, the last one as a prefix. A text without any word leaves
// Match and Terms empty.
TFindQuery WordsQuery(std::string_view text, bool native) {
  struct TSegment {
    std::string Text;
    bool Quoted = false;
  };
  std::vector<TSegment> segments;
  bool quoted = false;
  std::string current;
  const auto flush = [&] {
    if (!current.empty()) segments.push_back({current, quoted});
    current.clear();
  };
  for (const char c : text) {
    if (c == '"') {
      flush();
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      flush();
    } else {
      current += c;
    }
  }
  // Must be worked out before flush empties current. The last word counts as still being typed
  // only if no blank or closing quote follows it and no quotation is open.
  const bool openEnd = !current.empty() && !quoted;
  flush();

  TFindQuery query;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string segment = native ? BareNative(segments[i].Text) : segments[i].Text;
    std::size_t termsBefore = query.Terms.size();
    // One segment can hold several words: an unquoted hari-nama becomes the phrase "hari nama", so
    // its parts must stand side by side.
    for (const TFindToken& token : FindTokens(segment)) {
      std::string term = FoldWord(segment.substr(token.Begin, token.End - token.Begin));
      if (!term.empty()) query.Terms.push_back(std::move(term));
    }
    // A segment of punctuation alone adds nothing; an empty phrase must not get into the query.
    if (query.Terms.size() == termsBefore) continue;
    // Only the words found above reach the index: its tokenizer would read punctuation and
    // operators in the text differently.
    std::string phrase;
    for (std::size_t t = termsBefore; t < query.Terms.size(); ++t) {
      if (!phrase.empty()) phrase += ' ';
      phrase += query.Terms[t];
    }
    if (!query.Match.empty()) query.Match += ' ';
    // The terms need no escaping, because a quotation mark is never part of a token.
    query.Match += '"' + phrase + '"';
    query.LastIsPrefix = openEnd && i + 1 == segments.size();
    if (query.LastIsPrefix) query.Match += '*';
  }
  return query;
}

// Words are compared one by one, so a word of a quoted phrase is marked wherever it stands in the
// line. The ranges come from the line as written and cover accents and signs that the comparison
// ignores.
std::vector<TFindMark> MarkWords(std::string_view line, const TFindQuery& query, bool native) {
  std::vector<TFindMark> marks;
  if (query.Terms.empty()) return marks;
  for (const TFindToken& token : FindTokens(line)) {
    std::string_view word = line.substr(token.Begin, token.End - token.Begin);
    // The temporary string lives until FoldWord has returned, which is long enough for the view of
    // it.
    const std::string folded = FoldWord(native ? std::string_view(BareNative(word)) : word);
    for (std::size_t t = 0; t < query.Terms.size(); ++t) {
      const std::string& term = query.Terms[t];
      // Just the last term may match a beginning: "kris" marks "Krishna", while the terms before
      // it must equal the whole word.
      const bool prefix = query.LastIsPrefix && t + 1 == query.Terms.size();
      if (folded == term || (prefix && folded.starts_with(term))) {
        marks.push_back({token.Begin, token.End});
        // One mark per word, even if the query repeats a term.
        break;
      }
    }
  }
  return marks;
}

std::vector<TFindMark> MarkInitials(std::string_view line, std::string_view initials) {
  std::vector<TFindMark> marks;
  if (initials.empty()) return marks;
  const std::vector<TFindToken> tokens = FindTokens(line);
  // Whole words are tried before parts, the two readings that LineInitials writes. In "hari-nama
  // das", "hd" matches at once and marks 0 to 9 and 10 to 13; "nd" fails there, then matches the
  // parts and marks 5 to 9 and 10 to 13.
  for (const bool wholeWords : {true, false}) {
    // Each unit is a run of tokens: a whole hyphenated word, or one part of it.
    std::vector<std::pair<std::size_t, std::size_t>> units;
    std::string letters;
    bool startsWord = true;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const TFindToken& token = tokens[i];
      const char initial = WordInitial(line.substr(token.Begin, token.End - token.Begin));
      if (!wholeWords || startsWord) {
        if (initial != 0) {
          // Units and letters grow together, so a position found in letters is also the number of
          // its unit. Words without an initial, such as numbers, enter neither and do not
          // interrupt a match.
          units.push_back({i, i});
          letters += initial;
        }
      } else if (!units.empty()) {
        // A later part of a hyphenated word widens the unit, so that its mark covers the whole
        // word.
        units.back().second = i;
      }
      startsWord = !token.JoinedToNext;
    }
    std::string upper(initials);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The first occurrence alone is marked, even if the initials come again later in the line.
    const std::size_t found = letters.find(upper);
    if (found == std::string::npos) continue;
    for (std::size_t u = found; u < found + upper.size(); ++u)
      marks.push_back({tokens[units[u].first].Begin, tokens[units[u].second].End});
    return marks;
  }
  return marks;
}
