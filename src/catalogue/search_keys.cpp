#include "catalogue/search_keys.h"

#include <array>
#include <cstring>

namespace {

// Marks the lead byte of the two UTF-8 characters that count in a key, U+0144 and U+015B.
constexpr char kWideLead = 1;

// What each byte adds to a phonetic key: its capital letter ("V" as "B"), a blank for a
// separator, or nothing (0).
constexpr std::array<char, 256> kPhoneticMap = [] {
  std::array<char, 256> table{};
  for (int c = 0; c <= 33; ++c) table[c] = ' ';
  for (const char c : {',', '-', '.', ':', ';', '?'}) table[static_cast<unsigned char>(c)] = ' ';
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c - 'a' + 'A');
  table['V'] = table['v'] = 'B';
  table[0xC5] = kWideLead;
  return table;
}();

// The letters after which an "H" is silent ("x"), and "P", after which it makes an "F".
constexpr std::array<char, 256> kBeforeH = [] {
  std::array<char, 256> table{};
  for (const char c : {'B', 'C', 'D', 'G', 'J', 'K', 'S', 'T'}) table[c] = 'x';
  table['P'] = 'F';
  return table;
}();

// What each byte adds to the letters-only form: itself for "a" to "z", a blank for control
// characters and blanks, else nothing; the second table also lowers "A" to "Z".
constexpr std::array<char, 256> LettersMap(bool lower) {
  std::array<char, 256> table{};
  for (int c = 0; c <= 32; ++c) table[c] = ' ';
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'A'; lower && c <= 'Z'; ++c) table[c] = static_cast<char>(c - 'A' + 'a');
  return table;
}
constexpr std::array<char, 256> kLettersMap = LettersMap(false);
constexpr std::array<char, 256> kLowerLettersMap = LettersMap(true);

// The write position in a key being built and its last character. Every input character adds
// at most one byte, so the key is written into a buffer of the input's size. The keys of the
// whole catalogue are built on the first search: the common paths avoid branches, and the
// cursor stays in registers inside the loops (it must not share an object with the buffer).
struct TKeyCursor {
  char* Begin;
  char* End;
  char LastChar = ' ';  // a blank stands for "empty"

  explicit TKeyCursor(std::string& buffer) : Begin(buffer.data()), End(buffer.data()) {}

  // Adds the character when add is set; the stores are unconditional.
  void AddIf(char c, bool add) {
    *End = c;
    End += add;
    LastChar = add ? c : LastChar;
  }
  void Add(char c) { AddIf(c, true); }
  std::size_t Size() const { return static_cast<std::size_t>(End - Begin); }
  // The character back places from the end; a blank before the first.
  char Last(std::size_t back) const {
    return back <= Size() ? End[-static_cast<std::ptrdiff_t>(back)] : ' ';
  }
  void Replace(std::size_t back, char c) {
    End[-static_cast<std::ptrdiff_t>(back)] = c;
    if (back == 1) LastChar = c;
  }
};

// One character of a phonetic key, by its kPhoneticMap entry.
[[gnu::always_inline]] inline void AddPhonetic(TKeyCursor& key, char c) {
  const char last = key.LastChar;
  // No " O GO " can be left to join after the loop: this rule fires on every such ending,
  // which always has at least four characters.
  if (c == 'O' && last == 'G' && key.Size() >= 4 && key.Last(2) == ' ' && key.Last(3) == 'O') {
    key.Replace(2, 'G');
    key.Replace(1, 'O');
    return;
  }
  const char beforeH = c == 'H' ? kBeforeH[static_cast<unsigned char>(last)] : 0;
  if (beforeH == 'F') {
    key.Replace(1, 'F');
    return;
  }
  key.AddIf(c, (c != 0) & (c != last) & (beforeH == 0));
}

std::string LettersOnlyOf(std::string_view text, const std::array<char, 256>& map) {
  std::string letters(text.size(), '\0');
  TKeyCursor out(letters);
  for (const char ch : text) {
    const char c = map[static_cast<unsigned char>(ch)];
    out.AddIf(c, (c != 0) & ((c != ' ') | (out.LastChar != ' ')));
  }
  letters.resize(out.Size());
  return letters;
}

}  // namespace

std::string PhoneticKey(std::u16string_view text) {
  std::string buffer(text.size(), '\0');
  TKeyCursor key(buffer);
  for (const char16_t unit : text) {
    if (unit < 128) {
      AddPhonetic(key, kPhoneticMap[unit]);
    } else if (unit == 0x0144 || unit == 0x015B) {
      key.Add(unit == 0x0144 ? 'N' : 'S');
    }
  }
  buffer.resize(key.Size());
  return buffer;
}

std::string PhoneticKeyUtf8(std::string_view text) {
  std::string buffer(text.size(), '\0');
  TKeyCursor key(buffer);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = kPhoneticMap[static_cast<unsigned char>(text[i])];
    if (c != kWideLead) {
      AddPhonetic(key, c);
    } else if (i + 1 < text.size()) {
      // C5 84 is U+0144 and C5 9B is U+015B; any other byte of a multi-byte character is
      // dropped, as the wide form drops the character.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next == 0x84 || next == 0x9B) {
        key.Add(next == 0x84 ? 'N' : 'S');
        ++i;
      }
    }
  }
  buffer.resize(key.Size());
  return buffer;
}

std::string LettersOnly(std::string_view text) {
  return LettersOnlyOf(text, kLettersMap);
}

std::string LowerLettersOnly(std::string_view text) {
  return LettersOnlyOf(text, kLowerLettersMap);
}

std::string StripVowels(std::string_view text) {
  constexpr std::string_view kVowels = "aeiouyAEIOUY";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (kVowels.find(ch) == std::string_view::npos) out.push_back(ch);
  }
  return out;
}

bool ContainsText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}
