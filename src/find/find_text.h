// The texts the full-text find indexes and compares: a song's lines per field with markup
// removed, the folded form of words, the bare form of native script, the initials of a line,
// the way a query is read and where its hits lie in a line. Pure functions; nothing throws.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TVmSong;

// How a query is read: decided from its text, or forced by the user.
enum class TFindWay { fwAuto, fwWords, fwFirst, fwNative };

// The fields a hit can lie in, in the order their codes are stored; the first lines of the
// lyrics rank with the title, then lyrics, translation and purport.
enum class TFindField { ffTitle, ffR, ffR2, ffN, ffN2, ffE, ffE2, ffO, ffO2 };
constexpr int kFindFieldCount = 9;
// The field's name as the catalogue tags it ("r2", "o"), "title" for the title.
std::string_view FindFieldName(TFindField field);
// The rank of a line's field: 0 for the title and a first line of lyrics, 1 for other lyrics,
// 2 for the translation, 3 for the purport. Lower ranks first.
int FindTier(TFindField field, int line);

// The texts of one song that the index is made of, copied out of the catalogue so that a
// worker can read them. Texts holds the children "r", "r2", "n", "n2", "e", "e2", "o", "o2".
struct TFindSongTexts {
  int Number = 0;
  std::string Title;
  std::array<std::string, kFindFieldCount - 1> Texts;
};
TFindSongTexts CopyFindTexts(TVmSong& song);

// One line of a song as it is shown in a hit: its field, its position among the field's
// lines (from 0) and its text without markup.
struct TFindLine {
  TFindField Field = TFindField::ffTitle;
  int Line = 0;
  std::string Text;
};
// The lines of a song: the title, then of each of Roman lyrics, native script, translation and
// purport the first child with text (as the song page picks it). Lines are split at CR and LF,
// the markup of translation and purport is removed ("[p]" and "[br]" end a line), entities of
// blanks, ampersands, quotes and angle brackets are decoded, blank lines are left out.
std::vector<TFindLine> FindLines(const TFindSongTexts& song);
// The text of one of those lines read from the song's own child of the field (not its
// fallback); none when the field has no such line.
std::optional<std::string> FindLineText(TVmSong& song, TFindField field, int line);

// The word without case and diacritics: ASCII letters lower case, Latin letters with marks
// as their base letter, combining marks dropped, every other character kept.
std::string FoldWord(std::string_view word);
// The native script without its dependent vowel signs, virama, nukta and other combining
// signs (Bengali and Devanagari), and without zero-width joiners: what a text typed as
// consonants holds.
std::string BareNative(std::string_view text);
// Whether the text holds a character of a native (Indic) script.
bool HasNativeScript(std::string_view text);

// A word of a line: its bytes [Begin, End) and whether a hyphen joins it to the next one.
struct TFindToken {
  std::size_t Begin = 0;
  std::size_t End = 0;
  bool JoinedToNext = false;
};
// The words of a line: runs of letters, digits and marks between blanks and punctuation.
std::vector<TFindToken> FindTokens(std::string_view line);

// The initials of a line: one capital per word (its first letter, folded as PhoneticKey folds
// a letter, so "v" is "B"), a hyphenated word counted once; then, when the line has one, a
// blank and the sequence with each part of a hyphenated word counted. Empty without letters.
std::string LineInitials(std::string_view line);
// The letters of a first-letters query folded as LineInitials folds them; empty when the
// text holds anything but letters and blanks.
std::string QueryInitials(std::string_view text);

// The way the find box reads a text: native script when it holds any; first letters (with the
// word hits beside them, see FindsWordsToo) for one word of 3 to 12 letters; words otherwise.
TFindWay DecideWay(std::string_view text, TFindWay forced);
// Whether a text read as first letters is also looked up as words (one word typed in the box).
bool FindsWordsToo(std::string_view text, TFindWay forced);

// A words or native query as the index's match expression, and the folded terms that mark
// its hits in a line. Quotes make a phrase; the last word, when the text does not end in a
// blank or quote, matches as a prefix. Match is empty when the text has no word.
struct TFindQuery {
  std::string Match;
  std::vector<std::string> Terms;
  bool LastIsPrefix = false;
};
TFindQuery WordsQuery(std::string_view text, bool native);

// A byte range [Begin, End) of a line that a query matched.
struct TFindMark {
  std::size_t Begin = 0;
  std::size_t End = 0;
  bool operator==(const TFindMark&) const = default;
};
// The words of the line that the query's terms match (native: compared bare).
std::vector<TFindMark> MarkWords(std::string_view line, const TFindQuery& query, bool native);
// The words whose initials spell the query's initials: the first such run, counting
// hyphenated words once, else counting their parts.
std::vector<TFindMark> MarkInitials(std::string_view line, std::string_view initials);
