#include <cstdio>
#include <limits>

#include "platform/platform.h"
#include "util/app_utils.h"

namespace {

bool IsBlank(char c) {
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

// Appends one code point as UTF-8.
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

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2d", value);
  return buffer;
}

std::string DateOf(const TLocalTime& t, const std::string& separator) {
  char year[16];
  std::snprintf(year, sizeof year, "%.4d", t.Year);
  return year + separator + TwoDigits(t.Month) + separator + TwoDigits(t.Day);
}

}  // namespace

// ---- Texts and numbers ----

bool TryTextToInt(const std::string& text, int& value) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size()) return false;
  // Accumulated as a magnitude so that the lowest int is accepted without overflow.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                      : std::numeric_limits<int>::max();
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

std::string DateText(const std::string& separator) {
  return DateOf(Platform().Clock->Now(), separator);
}

std::string DateTimeText(const std::string& separator) {
  const TLocalTime t = Platform().Clock->Now();
  return DateOf(t, separator) + separator + TwoDigits(t.Hour) + separator + TwoDigits(t.Minute);
}

std::string DateTimeSecondsText(const std::string& separator) {
  const TLocalTime t = Platform().Clock->Now();
  return DateOf(t, separator) + separator + TwoDigits(t.Hour) + separator + TwoDigits(t.Minute) +
         separator + TwoDigits(t.Second);
}

std::string Trim(const std::string& text) {
  return TrimLeft(TrimRight(text));
}

std::string TrimLeft(const std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  return text.substr(first);
}

std::string TrimRight(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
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

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t cp;
    int follow;
    char32_t minimum;
    if (lead < 0x80) {
      cp = lead;
      follow = 0;
      minimum = 0;
    } else if ((lead & 0xE0) == 0xC0) {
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
      return {};
    }
    if (text.size() - i <= static_cast<std::size_t>(follow) && follow > 0) return {};
    for (int k = 1; k <= follow; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogate code points and values beyond Unicode are not UTF-8.
    if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {};
    if (cp >= 0x10000) {
      cp -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (cp >> 10));
      result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      result += static_cast<char16_t>(cp);
    }
    i += static_cast<std::size_t>(follow) + 1;
  }
  return result;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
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
