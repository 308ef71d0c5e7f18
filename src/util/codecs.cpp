/*
 * Converts between raw bytes and the forms used in addresses, pages and lines of text. The
 * hexadecimal and percent decoders share two helpers: HexPairAt must accept a position before
 * HexPairValue reads it. The converters build a new string, while AppendHexByte extends the
 * caller's; nothing is kept between calls.
 */
#include "util/codecs.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool HexPairAt(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && HexDigitValue(text[i]) >= 0 && HexDigitValue(text[i + 1]) >= 0;
}

// Call it only where HexPairAt is true: a bad digit would count as -1 and give a wrong byte. "4"
// and "1" give 4 * 16 + 1 = 65, the letter A.
char HexPairValue(std::string_view text, std::size_t i) {
  return static_cast<char>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1]));
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexByte(std::string& text, unsigned char byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 15];
}

std::optional<std::string> HexDecoded(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (!HexPairAt(hex, i)) return std::nullopt;
    bytes += HexPairValue(hex, i);
  }
  return bytes;
}

std::string PercentDecoded(std::string_view text, TPercentRules rules) {
  const bool form = rules == TPercentRules::Form;
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && form) {
      result += ' ';
    } else if (c != '%') {
      result += c;
    } else if (i + 2 < text.size() && HexPairAt(text, i + 1)) {
      result += HexPairValue(text, i + 1);
      i += 2;
    } else if (!form) {
      result += c;
    } else if (i + 2 >= text.size()) {
      // A form's "ab%4" ends here as "ab": the unfinished escape is dropped with its digit.
      break;
    } else {
      // With the loop's own step this passes over three characters, so a form's "%zz1" gives "1".
      i += 2;
    }
  }
  return result;
}

// The test sees single bytes, so a character of several UTF-8 bytes can become several escapes. It
// must pick "%" itself if PercentDecoded is to give the same text back.
std::string PercentEncoded(std::string_view text, bool (*escaped)(unsigned char byte)) {
  std::string result;
  result.reserve(text.size() + 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      result += '%';
      AppendHexByte(result, byte);
    } else {
      result += c;
    }
  }
  return result;
}

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Only the source is scanned, so the "&" of an entity just written is not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string DecodeEntities(const std::string& text) {
  // The shortest entity has four characters, so a shorter text can hold none.
  if (text.size() <= 3) return text;
  static const struct {
    const char* Name;
    std::size_t Length;
    char Value;
  } kEntities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}};
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& entity : kEntities) {
        if (text.compare(i, entity.Length, entity.Name) == 0) {
          // The character written is not looked at again: "&amp;lt;" gives "&lt;", not "<".
          result += entity.Value;
          i += entity.Length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result += text[i++];
  }
  return result;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A break at the start or right after another finds the line empty and adds nothing, so
      // empty lines given to JoinLines do not come back from here.
      if (!line.empty()) lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
