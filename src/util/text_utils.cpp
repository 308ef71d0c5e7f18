/*
 * Parses, compares and formats short texts and converts between UTF-8 and UTF-16. Utf8ToUtf16 and
 * ValidUtf8 both read through NextUtf8 and so agree on what is valid, but the first gives up on a
 * bad byte and the second replaces it. CompareVersions takes numbers off copies of its texts one
 * by one, and TagAttribute cuts a tag into items before it looks for a name. Letter case is
 * changed for ASCII letters only, so the bytes of other UTF-8 characters pass unchanged.
 */
#include "util/text_utils.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/platform.h"

namespace {

bool IsBlank(char c) {
  // Control characters and NUL count as blanks too. Without the cast, the bytes of non-ASCII
  // characters would be negative where char is signed, and would count as well.
  return static_cast<unsigned char>(c) <= 32;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// What NextUtf8 gives for bytes that are no UTF-8.
constexpr char32_t kNoUtf8 = 0xFFFFFFFF;

// The code point that begins at the index, which moves past it; for bytes that begin no valid
// sequence kNoUtf8, the index moved past the first of them.
char32_t NextUtf8(const std::string& text, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  char32_t cp;
  std::size_t follow;
  // The smallest code point that needs this many bytes; a smaller result was written in an
  // overlong form.
  char32_t minimum;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    cp = lead & 0x1F;
    follow = 1;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    cp = lead & 0x0F;
    follow = 2;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    cp = lead & 0x07;
    follow = 3;
    minimum = 0x10000;
  } else {
    return kNoUtf8;
  }
  if (text.size() - i < follow) return kNoUtf8;
  // The index stays behind the lead byte until the whole sequence has proved valid, so a caller
  // resumes at the very next byte after a failure. E2 82 AC gives 2, then 0x82, then 0x20AC.
  for (std::size_t k = 0; k < follow; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return kNoUtf8;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogate code points and values beyond Unicode are not UTF-8.
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kNoUtf8;
  i += follow;
  return cp;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// Removes and converts the next dot-separated number of a version text; 0 when it is none.
int NextVersionNumber(std::string& rest) {
  const std::size_t dot = rest.find('.');
  std::string part;
  // A text that starts with a dot is taken whole, is no number and so counts as 0. Either branch
  // shortens a text that is not empty, which lets the loop in CompareVersions end.
  if (dot == std::string::npos || dot == 0) {
    part = rest;
    rest.clear();
  } else {
    part = rest.substr(0, dot);
    rest.erase(0, dot + 1);
  }
  int value = 0;
  return TryTextToInt(part, value) ? value : 0;
}

// Takes the quotes off a text that is wholly quoted, and the two quotes around the value of
// a name="value" text.
std::string Unquoted(std::string item) {
  if (item.size() > 1 && IsQuote(item.front()) && item.back() == item.front())
    item = item.substr(1, item.size() - 2);
  // npos is the largest value, so the smaller of the two is the first match, or npos when neither
  // is there.
  const std::size_t equals = std::min(item.find("=\""), item.find("='"));
  // The length test makes sure that the closing quote is not the opening one: a="x" becomes a=x,
  // while a=" stays as it is.
  if (equals != std::string::npos && equals + 2 < item.size() && item.back() == item[equals + 1]) {
    item.pop_back();
    item.erase(equals + 1, 1);
  }
  return item;
}

// Adds one item of a tag to the list, joining the parts of a name = value written with blanks.
void AddTagItem(std::vector<std::string>& items, const std::string& raw) {
  // Trimming takes off the blank that ended the item. The three items of a = "x" arrive one after
  // another and grow from "a" to "a=" to "a=x".
  const std::string item = Unquoted(Trim(raw));
  if (!items.empty() && ((!item.empty() && item.front() == '=') ||
                         (!items.back().empty() && items.back().back() == '=')))
    items.back() += item;
  else if (!item.empty())
    items.push_back(item);
}

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2d", value);
  return buffer;
}

}  // namespace

// The code point is not checked here, so callers must keep out surrogates and values above
// 0x10FFFF. 0xE9 takes the second branch and gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string IntToTextPadded(int value, int width) {
  // The magnitude in unsigned arithmetic, so that the lowest value has one too.
  const std::uint32_t magnitude =
      value < 0 ? 0 - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::string digits = std::to_string(magnitude);
  // The minus sign counts towards the width: -5 at width 4 gives "-005". A longer number is never
  // cut.
  const int digitWidth = value < 0 ? width - 1 : width;
  if (static_cast<int>(digits.size()) < digitWidth)
    digits.insert(0, static_cast<std::size_t>(digitWidth) - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

std::int64_t TextToInt64(const std::string& text, std::int64_t defaultValue) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (text.empty() || text == "-") return defaultValue;
  // A negative number may reach 2^63, one more than a positive one, so that the lowest 64-bit
  // value can be read.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return defaultValue;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // A value beyond 64 bits is no value of the text.
    if (magnitude > (limit - digit) / 10) return defaultValue;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The value is written only on success. Blanks are not skipped, so " 5" fails.
bool TryTextToInt(const std::string& text, int& value) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  // Catches an empty text and a sign alone.
  if (i == text.size()) return false;
  // Accumulated as a magnitude so that the lowest int is accepted without overflow.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                      : std::numeric_limits<int>::max();
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    // The magnitude was within the limit of about 2^31 before this step, so ten times as much
    // still fits in 64 bits.
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// The result is the difference of the first unequal numbers, so callers should use only its sign:
// "1.10" against "1.9" gives 1. An empty version comes before any other, even "0".
int CompareVersions(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  std::string restA = a;
  std::string restB = b;
  std::int64_t difference = 0;
  // The shorter version goes on with zeros once it is used up, so "1.2" and "1.2.0" are equal.
  do {
    difference = std::int64_t{NextVersionNumber(restA)} - NextVersionNumber(restB);
  } while (difference == 0 && (!restA.empty() || !restB.empty()));
  // Cut at the same size on both sides, so that swapping a and b gives exactly the negation.
  constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp<std::int64_t>(difference, -kLimit, kLimit));
}

// The first item with the name wins, in any ASCII letter case. A missing attribute and an empty
// value both give an empty text.
std::string TagAttribute(const std::string& tagText, const std::string& name) {
  std::string tag = Trim(tagText);
  if (tag.size() <= 2 || tag.front() != '<' || tag.back() != '>') return {};
  // The blank in place of ">" ends the last item; only a quote left open runs past it, and
  // that unfinished item is dropped.
  tag.back() = ' ';
  std::vector<std::string> items;
  std::string item;
  bool inItem = false;
  char quote = 0;
  for (std::size_t i = 1; i < tag.size(); ++i) {
    const char c = tag[i];
    if (!inItem) {
      if (IsBlank(c)) continue;
      inItem = true;
    }
    item += c;
    if (quote != 0) {
      // Blanks and the other kind of quote belong to the item until the same quote closes it.
      if (c != quote) continue;
      quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
      continue;
    } else if (!IsBlank(c)) {
      continue;
    }
    // Reached at a closing quote or at a blank outside quotes, so a="1"b="2" makes two items even
    // without a blank between them.
    AddTagItem(items, item);
    item.clear();
    inItem = false;
  }
  // The "=" keeps "id" from matching "idx=3" or a bare "id", and guarantees that the search for
  // "=" below finds one.
  const std::string prefix = Trim(name) + "=";
  for (const std::string& candidate : items)
    if (SameText(candidate.substr(0, prefix.size()), prefix))
      return candidate.substr(candidate.find('=') + 1);
  return {};
}

// The parts have fixed widths for years up to 9999, so with one separator these texts sort in
// order of time: with "-", 2024-03-05-07-08-09.
std::string DateTimeSecondsText(const TLocalTime& t, const std::string& separator) {
  char year[16];
  std::snprintf(year, sizeof year, "%.4d", t.Year);
  return year + separator + TwoDigits(t.Month) + separator + TwoDigits(t.Day) + separator +
         TwoDigits(t.Hour) + separator + TwoDigits(t.Minute) + separator + TwoDigits(t.Second);
}

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t end = text.size();
  while (end > first && IsBlank(text[end - 1])) --end;
  // For a text of blanks only, both ends meet at its size and the result is empty.
  return text.substr(first, end - first);
}

std::string LowerCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = LowerAscii(c);
  return result;
}

std::string UpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// One invalid byte makes the whole result empty, which a caller can't tell from an empty text.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = NextUtf8(text, i);
    if (cp == kNoUtf8) return {};
    if (cp >= 0x10000) {
      // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, which gives D83D
      // and DE00.
      cp -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (cp >> 10));
      result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      result += static_cast<char16_t>(cp);
    }
  }
  return result;
}

std::string ValidUtf8(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = NextUtf8(text, i);
    if (cp == kNoUtf8) {
      // One replacement character stands for each rejected byte, so a sequence cut to E2 82 gives
      // two, and the result can be longer than the text.
      AppendUtf8(result, 0xFFFD);
    } else {
      result.append(text, start, i - start);
    }
  }
  return result;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A pair must be tried first: the next branch takes any surrogate left over, a high one at the
    // end of the text included, as a lone one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(result, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                             (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(result, 0xFFFD);
    } else {
      AppendUtf8(result, unit);
    }
  }
  return result;
}

// Parts of a second are cut off and hours stay in the minutes: 61999 gives "1:01" and 3600000
// gives "60:00".
std::string MinutesSeconds(std::int64_t milliseconds) {
  if (milliseconds < 0) return "-:--";
  const std::int64_t seconds = milliseconds / 1000;
  const std::int64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}
