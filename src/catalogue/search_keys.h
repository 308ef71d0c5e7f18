// The normalised texts that song search compares: the phonetic key of Roman lyrics, the
// letters-only form of English text and the consonant skeleton of a key.
#pragma once

#include <string>
#include <string_view>

// The phonetic key of wide text: capital letters and single blanks, with case, doubled
// letters, a few variant transliterations and every other character removed.
std::string PhoneticKey(std::u16string_view text);
// The same key read from UTF-8 text; equal to PhoneticKey of the text's wide form.
std::string PhoneticKeyUtf8(std::string_view text);
// The letters "a" to "z" of the text with single blanks where it had control characters or
// blanks; everything else (capitals, digits, non-ASCII bytes) is dropped.
std::string LettersOnly(std::string_view text);
// LettersOnly of the text with the letters "A" to "Z" made lower case first.
std::string LowerLettersOnly(std::string_view text);
// The text without the characters of "aeiouyAEIOUY".
std::string StripVowels(std::string_view text);
// Whether needle occurs in haystack; an empty needle occurs everywhere.
bool ContainsText(std::string_view haystack, std::string_view needle);

// The texts of one song that its search keys are made of.
struct TSearchTexts {
  std::string_view Roman;             // "r"
  std::string_view RomanAlternative;  // "r2", whose key stands in for a key of "r" below 100
  std::string_view English;           // "e", else "e2"
};
// A song's phonetic key of the Roman lyrics and letters-only key of the English text.
struct TSearchKeys {
  std::string Roman;
  std::string English;
};
TSearchKeys MakeSearchKeys(const TSearchTexts& texts);
