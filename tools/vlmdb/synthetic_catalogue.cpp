/*
 * Builds a made-up song catalogue from a seed, for use as test load. One generator is passed by
 * reference through every helper, so each draw depends on all draws before it. Small builders make
 * words, words become lines, lines become stanzas or purports, and these become the child nodes of
 * a song. Adding, removing or reordering a single draw therefore changes everything generated
 * after it.
 */
#include "synthetic_catalogue.h"

#include <string>

#include "catalogue/vm_data.h"
#include "util/text_utils.h"

namespace {

// splitmix64: small, fast and the same on every platform and library.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : m_state(seed) {}

  // The state moves on by a fixed odd step before it is mixed, so a seed of 0 works like any
  // other. The unsigned arithmetic is meant to wrap.
  std::uint64_t Next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from low to high, both included.
  int Between(int low, int high) {
    // Needs high >= low: with high one below low the divisor would be 0. Between(2, 4) takes the
    // remainder by 3, giving 0 to 2, and adds 2.
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // N is deduced from the array, so a table can grow without other edits, though that changes what
  // a seed yields. An entry listed twice is drawn twice as often.
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Next() % N];
  }

 private:
  std::uint64_t m_state;
};

const char* const kConsonants[] = {"k", "kh", "g", "gh", "c",  "ch", "j",           "t", "th",
                                   "d", "dh", "n", "p",  "ph", "b",  "bh",          "m", "y",
                                   "r", "l",  "v", "s",  "sh", "h",  "\xe1\xb9\xad"};
// Vowels with their marks decomposed, as the catalogue keeps Roman lyrics.
const char* const kVowels[] = {"a",         "a", "a\xcc\x84", "i",  "i\xcc\x84", "u",
                               "u\xcc\x84", "e", "o",         "ai", "au",        "a\xcc\x81"};
// Entries must start with a lower-case ASCII letter, because Purport capitalises the first one by
// arithmetic.
const char* const kEnglish[] = {
    "the",   "lord",    "heart",   "song",   "name",  "love",   "light", "river",   "forest",
    "flute", "mind",    "day",     "night",  "house", "lamp",   "feet",  "mercy",   "friend",
    "joy",   "peace",   "tears",   "sweet",  "calls", "sings",  "dance", "shelter", "again",
    "and",   "of",      "in",      "to",     "with",  "from",   "my",    "your",    "his",
    "every", "all",     "who",     "where",  "waits", "comes",  "goes",  "across",  "sea",
    "moon",  "morning", "evening", "bells",  "boat",  "road",   "grove", "flowers", "rain",
    "dust",  "sky",     "gentle",  "bright", "quiet", "hidden", "ever",  "never",   "always"};
// The empty entry stands for a recording without a singer; AddSong then leaves out the "g" node.
const char* const kSingers[] = {"P", "P", "PC", "KD", "KD", "", "RS", "An Evening Choir"};

std::string RomanWord(TRandom& random) {
  std::string word;
  for (int i = random.Between(1, 4); i > 0; --i) {
    word += random.Pick(kConsonants);
    word += random.Pick(kVowels);
  }
  return word;
}

// A word of Bengali letters (U+0995 .. U+09B9), each followed by a vowel sign half the time.
std::string NativeWord(TRandom& random) {
  std::u16string word;
  for (int i = random.Between(2, 6); i > 0; --i) {
    word.push_back(static_cast<char16_t>(0x0995 + random.Between(0, 0x24)));
    if (random.Between(0, 1) == 1)
      word.push_back(static_cast<char16_t>(0x09BE + random.Between(0, 6)));
  }
  return Utf16ToUtf8(word);
}

void AppendWord(std::string& text, const std::string& word) {
  if (!text.empty()) text += ' ';
  text += word;
}

std::string EnglishWords(TRandom& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) AppendWord(text, random.Pick(kEnglish));
  return text;
}

// Lines in stanzas of four, separated by an empty line, joined by CR LF.
template <typename MakeLine>
std::string Stanzas(int lineCount, MakeLine makeLine) {
  std::string text;
  for (int i = 0; i < lineCount; ++i) {
    if (i > 0) text += i % 4 == 0 ? "\r\n\r\n" : "\r\n";
    text += makeLine(i);
  }
  return text;
}

std::string Purport(TRandom& random) {
  const std::size_t size = static_cast<std::size_t>(random.Between(2048, 20480));
  std::string text;
  // The size, markup included, is tested only between paragraphs, so the text ends with a whole
  // paragraph and may exceed the target.
  while (text.size() < size) {
    if (!text.empty()) text += "\r\n";
    text += "[p]";
    for (int sentence = random.Between(3, 8); sentence > 0; --sentence) {
      std::string words = EnglishWords(random, random.Between(8, 24));
      words[0] = static_cast<char>(words[0] - 'a' + 'A');
      if (random.Between(0, 9) == 0) words += " [i]" + EnglishWords(random, 2) + "[/i]";
      text += words + ". ";
    }
    text += "[/p]";
  }
  return text;
}

void AddSong(TXMLNode& songs, int number, TRandom& random) {
  TXMLNode* song = songs.AddChild(SongTag(number));
  // Drawn once and shared by the three texts, so that line i of each belongs to the same verse.
  const int lines = random.Between(8, 40);
  std::string roman = Stanzas(lines, [&](int) {
    std::string line;
    for (int i = random.Between(4, 7); i > 0; --i) AppendWord(line, RomanWord(random));
    return line + ",";
  });
  song->AddChild("r", roman);
  song->AddChild("n", Stanzas(lines, [&](int) {
                   std::string line;
                   for (int i = random.Between(4, 7); i > 0; --i)
                     AppendWord(line, NativeWord(random));
                   return line;
                 }));
  song->AddChild("e", Stanzas(lines, [&](int i) {
                   const std::string words = EnglishWords(random, random.Between(7, 13));
                   return i == 0 ? "[b]" + words + "[/b]" : words + ";";
                 }));
  if (random.Between(0, 2) == 0) song->AddChild("o", Purport(random));

  const std::string title = EnglishWords(random, random.Between(2, 4));
  song->AddChild("d", title);
  song->AddChild("p", EnglishWords(random, 2) + " songs");
  if (random.Between(0, 3) == 0)
    song->AddChild("i", "Book " + std::to_string(random.Between(1, 9)));
  std::string wiki = title;
  for (char& ch : wiki) ch = ch == ' ' ? '_' : ch;
  song->AddChild("u", wiki);
  song->AddChild("rn", std::to_string(random.Between(1, 90000)));
  // Days stop at 28 so that the date exists in every month.
  song->AddChild("date", "20" + IntToTextPadded(random.Between(10, 25), 2) + "-" +
                             IntToTextPadded(random.Between(1, 12), 2) + "-" +
                             IntToTextPadded(random.Between(1, 28), 2));

  TXMLNode* recordings = song->AddChild("mm");
  // AddChild returns the base node type, while the folder name comes from the song class.
  TVmSong* asSong = dynamic_cast<TVmSong*>(song);
  const std::string folder =
      asSong == nullptr ? "" : asSong->MediaFolderName(TMediaLayout::mlCurrent);
  std::string file = title;
  for (char& ch : file) ch = ch == ' ' ? '-' : ch;
  for (int i = random.Between(1, 6); i > 0; --i) {
    TXMLNode* recording = recordings->AddChild(random.Between(0, 9) == 0 ? "mf2" : "mf");
    // The counter runs down, so three recordings of "the lord" end in "the-lord%203.mp3", then 2,
    // then 1.
    recording->AddChild("u", "/audio/" + folder + "/" + file + "%20" + std::to_string(i) + ".mp3");
    const std::string singer = random.Pick(kSingers);
    if (!singer.empty()) recording->AddChild("g", singer);
  }
}

}  // namespace

// Songs are made in number order from one generator, so with the same seed a smaller count yields
// the first songs of a larger one. A count of 0 or less adds nothing.
void FillSyntheticCatalogue(TVmData& catalogue, int count, std::uint64_t seed) {
  TRandom random(seed);
  TXMLNode* songs = catalogue.Songs();
  for (int number = 1; number <= count && number <= MaxSongNumber; ++number) {
    AddSong(*songs, number, random);
  }
}
