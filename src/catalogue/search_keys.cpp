#include "catalogue/search_keys.h"

#include <cstring>

namespace {

bool EndsInBlankOrEmpty(const std::string& out) {
  return out.empty() || out.back() == ' ';
}

// Builds a phonetic key one character at a time; both text forms feed it code points.
class TPhoneticBuilder {
 public:
  explicit TPhoneticBuilder(std::size_t sizeHint) { m_out.reserve(sizeHint); }

  void Add(char32_t c) {
    if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
    if (c <= 33 || c == U',' || c == U'-' || c == U'.' || c == U':' || c == U';' || c == U'?') {
      if (!EndsInBlankOrEmpty(m_out)) m_out.push_back(' ');
      return;
    }
    if (c == 0x0144) {
      m_out.push_back('N');
      return;
    }
    if (c == 0x015B) {
      m_out.push_back('S');
      return;
    }
    if (c < U'A' || c > U'Z') return;
    char letter = static_cast<char>(c);
    if (letter == 'V') letter = 'B';
    if (!m_out.empty()) {
      const char last = m_out.back();
      if (last == letter) return;
      if (letter == 'H') {
        if (std::strchr("BCDGJKST", last) != nullptr) return;
        if (last == 'P') {
          m_out.back() = 'F';
          return;
        }
      }
      if (letter == 'O' && m_out.size() >= 4 && m_out.compare(m_out.size() - 3, 3, "O G") == 0) {
        m_out.replace(m_out.size() - 3, 3, "OGO");
        return;
      }
    }
    m_out.push_back(letter);
  }

  // No " O GO " can be left to join here: the "O G" rule above fires on every such ending,
  // which always has at least four characters.
  std::string Finish() { return std::move(m_out); }

 private:
  std::string m_out;
};

void AppendLettersOnly(std::string_view text, bool lower, std::string& out) {
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 32) {
      if (!EndsInBlankOrEmpty(out)) out.push_back(' ');
    } else if (byte >= 'a' && byte <= 'z') {
      out.push_back(ch);
    } else if (lower && byte >= 'A' && byte <= 'Z') {
      out.push_back(static_cast<char>(byte + ('a' - 'A')));
    }
  }
}

}  // namespace

std::string PhoneticKey(std::u16string_view text) {
  TPhoneticBuilder builder(text.size());
  for (const char16_t unit : text) builder.Add(unit);
  return builder.Finish();
}

std::string PhoneticKeyUtf8(std::string_view text) {
  TPhoneticBuilder builder(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      builder.Add(byte);
    } else if (byte == 0xC5 && i + 1 < text.size()) {
      // The only characters beyond ASCII that count, U+0144 and U+015B, are C5 84 and C5 9B;
      // every other byte of a multi-byte character is dropped as the wide form drops it.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next == 0x84 || next == 0x9B) {
        builder.Add(next == 0x84 ? 0x0144 : 0x015B);
        ++i;
      }
    }
  }
  return builder.Finish();
}

std::string LettersOnly(std::string_view text) {
  std::string out;
  AppendLettersOnly(text, false, out);
  return out;
}

std::string LowerLettersOnly(std::string_view text) {
  std::string out;
  AppendLettersOnly(text, true, out);
  return out;
}

std::string StripVowels(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (std::strchr("aeiouyAEIOUY", ch) == nullptr || ch == '\0') out.push_back(ch);
  }
  return out;
}

bool ContainsText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}
