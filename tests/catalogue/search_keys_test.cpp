#include "catalogue/search_keys.h"

#include <gtest/gtest.h>

#include "util/text_utils.h"

namespace {

struct TKeyCase {
  const char* Text;  // UTF-8
  const char* Key;
};

TEST(PhoneticKeyTest, NormalisesSpellingsOfOneSound) {
  const TKeyCase cases[] = {
      {"khela", "KELA"},
      {"KHELA", "KELA"},
      {"shiva", "SIBA"},
      {"phul", "FUL"},
      {"vina", "BINA"},
      {"ananda", "ANANDA"},
      {"kk", "K"},
      {"bhava", "BABA"},
      {"baba", "BABA"},
      {"vv", "B"},       // "V" is "B" before the doubled-letter test
      {"hari", "HARI"},  // "H" at the start stays
      {"rh", "RH"},      // and after letters that do not absorb it
      {"ph ph", "F F"},
      {"ho go", "HOGO"},  // a lone "O G" before "O" is joined
      {"  ja!  ya, ta-na.ma:ka;sa?", "JA YA TA NA MA KA SA "},
      {"ra\xC5\x84ga \xC5\x9B\xC5\x9B", "RANGA SS"},  // U+0144 and U+015B, never merged
      {"ka\xCC\x81la 12 \xC4\x81 (x)", "KALA X"},     // marks, digits, a with macron dropped
      {"", ""},
  };
  for (const TKeyCase& c : cases) {
    EXPECT_EQ(PhoneticKeyUtf8(c.Text), c.Key) << c.Text;
    EXPECT_EQ(PhoneticKey(Utf8ToUtf16(c.Text)), c.Key) << c.Text;
  }
}

TEST(PhoneticKeyTest, WideTextDropsSurrogatesAndControlCodesSeparate) {
  EXPECT_EQ(PhoneticKey(u"ma\U0001F600ya\r\nka\x21la"), "MAYA KA LA");
}

TEST(LettersOnlyTest, KeepsLowerCaseLettersAndSingleBlanks) {
  const TKeyCase cases[] = {
      {"the Lord's song", "the ords song"},
      {"  two\r\n\tlines  ", "two lines "},
      {"12a", "a"},
      {"!!!", ""},
      {"caf\xC3\xA9 bar", "caf bar"},
  };
  for (const TKeyCase& c : cases) EXPECT_EQ(LettersOnly(c.Text), c.Key) << c.Text;
  EXPECT_EQ(LowerLettersOnly("The Lord's SONG"), "the lords song");
}

TEST(StripVowelsTest, RemovesVowelsOfBothCasesAndY) {
  EXPECT_EQ(StripVowels("ANANDA"), "NND");
  EXPECT_EQ(StripVowels("Yamuna tIrE"), "mn tr");
  EXPECT_EQ(StripVowels("AEIOU"), "");
}

TEST(ContainsTextTest, FindsSubstringsAndTreatsEmptyNeedleAsFound) {
  EXPECT_TRUE(ContainsText("KELA BINA", "A B"));
  EXPECT_FALSE(ContainsText("KELA", "KELAS"));
  EXPECT_TRUE(ContainsText("", ""));
  EXPECT_FALSE(ContainsText("", "A"));
}

}  // namespace
