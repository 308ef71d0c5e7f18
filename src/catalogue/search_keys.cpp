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

// The write position in a key being built, its last character and that character's
// kBeforeH entry. Every input character adds at most one byte, so the key is written into a
// buffer of the input's size. The keys of the whole catalogue are built on the first search:
// the common paths avoid branches, and the cursor stays in registers inside the loops (it must
// not share an object with the buffer). The last character's entry is looked up when the
// character is added, so that the loop's chain from one character to the next holds no load.
struct TKeyCursor {
  char* Begin;
  char* End;
  char LastChar = ' ';  // a blank stands for "empty"
  char LastBeforeH = 0;

  explicit TKeyCursor(std::string& buffer) : Begin(buffer.data()), End(buffer.data()) {}

  // Adds the character when add is set. The stores are unconditional and the last character
  // is chosen by a mask: a branch on add would be mispredicted at every dropped byte.
  void AddIf(char c, bool add) {
    *End = c;
    End += add;
    const char keep = static_cast<char>(add - 1);
    LastChar = static_cast<char>((c & ~keep) | (LastChar & keep));
    LastBeforeH =
        static_cast<char>((kBeforeH[static_cast<unsigned char>(c)] & ~keep) | (LastBeforeH & keep));
  }
  void Add(char c) { AddIf(c, true); }
  std::size_t Size() const { return static_cast<std::size_t>(End - Begin); }
  // The character back places from the end; a blank before the first.
  char Last(std::size_t back) const {
    return back <= Size() ? End[-static_cast<std::ptrdiff_t>(back)] : ' ';
  }
  void Replace(std::size_t back, char c) {
    End[-static_cast<std::ptrdiff_t>(back)] = c;
    if (back == 1) {
      LastChar = c;
      LastBeforeH = kBeforeH[static_cast<unsigned char>(c)];
    }
  }
};

// One character of a phonetic key, by its kPhoneticMap entry.
[[gnu::always_inline]] inline void AddPhonetic(TKeyCursor& key, char c) {
  const char last = key.LastChar;
  // No " O GO " can be left to join after the loop: this rule fires on every such ending,
  // which always has at least four characters.
  if (((c == 'O') & (last == 'G')) && key.Size() >= 4 && key.Last(2) == ' ' && key.Last(3) == 'O') {
    key.Replace(2, 'G');
    key.Replace(1, 'O');
    return;
  }
  const char beforeH = static_cast<char>(key.LastBeforeH & -static_cast<int>(c == 'H'));
  if (beforeH == 'F') {
    key.Replace(1, 'F');
    return;
  }
  key.AddIf(c, (c != 0) & (c != last) & (beforeH == 0));
}

// A blank is dropped after a blank, and at the start; whether the last character kept was a
// blank is whether the last one not dropped by the map was, which the loop knows without
// looking at what it kept.
std::string LettersOnlyOf(std::string_view text, const std::array<char, 256>& map) {
  std::string letters(text.size(), '\0');
  char* out = letters.data();
  std::size_t size = 0;
  bool afterBlank = true;
  for (const char ch : text) {
    const char c = map[static_cast<unsigned char>(ch)];
    const bool blank = c == ' ';
    out[size] = c;
    size += (c != 0) & !(blank & afterBlank);
    afterBlank = c != 0 ? blank : afterBlank;
  }
  letters.resize(size);
  return letters;
}

// The characters that StripVowels drops.
constexpr std::array<bool, 256> kVowels = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("aeiouyAEIOUY")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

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
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  for (const char ch : text) {
    out[size] = ch;
    size += !kVowels[static_cast<unsigned char>(ch)];
  }
  out.resize(size);
  return out;
}

TSearchKeys MakeSearchKeys(const TSearchTexts& texts) {
  TSearchKeys keys;
  keys.Roman = PhoneticKeyUtf8(texts.Roman);
  if (keys.Roman.size() < 100) keys.Roman = PhoneticKeyUtf8(texts.RomanAlternative);
  keys.English = LowerLettersOnly(texts.English);
  return keys;
}

bool ContainsText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}
