// The texts the full-text find compares: lines, folding, initials and the reading of a query.
#include "find/find_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FindTextTest, InitialsCountAHyphenatedWordOnceAndByItsParts) {
  // A line with a hyphenated word gives two groups split by a blank: "bhava-sindhu-pārī" adds one
  // B to the first group and BSP to the second. Without a hyphen there is one group. Numbers, bars
  // and Bengali words add nothing.
  const struct {
    std::string Line;
    std::string Initials;
  } cases[] = {
      {"khela kare vane vane, bhava-sindhu-pārī;", "KKBBB KKBBBSP"},
      {"Jaya gopa-kumāra, śrī mukunda mālī,", "JGSMM JGKSMM"},
      {"śaraṇa lao he mana", "SLHM"},  // decomposed diacritics
      {"\xC5\x9B"
       "ara\xE1\xB9\x87"
       "a lao",
       "SL"},  // precomposed
      {"Vande 12 ||", "B"},
      {"নিত্য নূতন", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LineInitials(c.Line), c.Initials) << c.Line;
}

// The query has to fold as the line does, v to B for instance, or typed initials would never meet
// the stored ones. Blanks are skipped, but a digit makes the whole result empty.
TEST(FindTextTest, QueryInitialsFoldLettersOneByOne) {
  EXPECT_EQ(QueryInitials("kkvv"), "KKBB");
  EXPECT_EQ(QueryInitials("KKBB"), "KKBB");
  EXPECT_EQ(QueryInitials("k k v v"), "KKBB");
  EXPECT_EQ(QueryInitials("kk2v"), "");
}

TEST(FindTextTest, TheBoxDecidesTheWayFromTheText) {
  // Initials are chosen for a short run of plain letters, counted without the blanks around it: 12
  // letters still qualify, while 13 or only two are words. An inner blank or a diacritic also
  // means words. WordsToo is true only where the automatic choice fell on initials, since such
  // letters may be a word as well; a forced way is taken literally.
  const struct {
    std::string Text;
    TFindWay Forced;
    TFindWay Way;
    bool WordsToo;
  } cases[] = {
      {"kkvv", TFindWay::fwAuto, TFindWay::fwFirst, true},
      {" abcdefghijkl ", TFindWay::fwAuto, TFindWay::fwFirst, true},
      {"abcdefghijklm", TFindWay::fwAuto, TFindWay::fwWords, false},
      {"kk", TFindWay::fwAuto, TFindWay::fwWords, false},
      {"khela kare", TFindWay::fwAuto, TFindWay::fwWords, false},
      {"pārī", TFindWay::fwAuto, TFindWay::fwWords, false},
      {"খেলা", TFindWay::fwAuto, TFindWay::fwNative, false},
      {"kkvv", TFindWay::fwWords, TFindWay::fwWords, false},
      {"kkvv", TFindWay::fwFirst, TFindWay::fwFirst, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideWay(c.Text, c.Forced), c.Way) << c.Text;
    EXPECT_EQ(FindsWordsToo(c.Text, c.Forced), c.WordsToo) << c.Text;
  }
}

TEST(FindTextTest, AWordsQueryQuotesEveryWordAndMakesTheOpenLastOneAPrefix) {
  // Quoting turns operators such as NEAR and OR into ordinary words. "NEAR(a" has no blank inside,
  // so it becomes the phrase "near a", and pieces without letters vanish. The star is added only
  // if the text ends in an open word: a blank, a sign or a quoted phrase at the end prevents it,
  // even when the closing quote was never typed.
  const struct {
    std::string Text;
    std::string Match;
    std::vector<std::string> Terms;
  } cases[] = {
      {"khela", "\"khela\"*", {"khela"}},
      {"khela ", "\"khela\"", {"khela"}},
      {"Pārī KARE", "\"pari\" \"kare\"*", {"pari", "kare"}},
      {"\"sea of becoming\" grove",
       "\"sea of becoming\" \"grove\"*",
       {"sea", "of", "becoming", "grove"}},
      {"\"never far, only", "\"never far only\"", {"never", "far", "only"}},
      {"bhava-sindhu", "\"bhava sindhu\"*", {"bhava", "sindhu"}},
      {"NEAR(a b) OR \"*\" -- ! ^", "\"near a\" \"b\" \"or\"", {"near", "a", "b", "or"}},
      {"!!! ...", "", {}},
  };
  for (const auto& c : cases) {
    const TFindQuery query = WordsQuery(c.Text, false);
    EXPECT_EQ(query.Match, c.Match) << c.Text;
    EXPECT_EQ(query.Terms, c.Terms) << c.Text;
  }
}

TEST(FindTextTest, NativeScriptIsComparedWithoutItsSigns) {
  // Vowel signs and the joining sign go, while blanks and punctuation stay, so the words keep
  // their boundaries.
  EXPECT_EQ(BareNative("খেলা করে বনে বনে, ভবসিন্ধু পারী;"), "খল কর বন বন, ভবসনধ পর;");
  // The precomposed nukta letter stands for its base letter, as the decomposed one does.
  EXPECT_EQ(BareNative("\xE0\xA7\x9F"), BareNative("\xE0\xA6\xAF\xE0\xA6\xBC"));
  const TFindQuery query = WordsQuery("খল কর", true);
  EXPECT_EQ(query.Match, "\"খল\" \"কর\"*");
  const std::string line = "খেলা করে বনে";
  // Words are compared bare, but the marks are byte offsets into the line as written, signs
  // included. The third word is not in the query and gets no mark.
  EXPECT_EQ(MarkWords(line, query, true),
            (std::vector<TFindMark>{{0, line.find(' ')}, {line.find(' ') + 1, line.rfind(' ')}}));
}

TEST(FindTextTest, FoldingIgnoresCaseAndEitherFormOfDiacritics) {
  EXPECT_EQ(FoldWord("P\xC4\x81R\xC4\xAB"), "pari");      // precomposed
  EXPECT_EQ(FoldWord("pa\xCC\x84ri\xCC\x84"), "pari");    // decomposed
  EXPECT_EQ(FoldWord("\xE1\xB9\xAD\xE1\xB9\x9B"), "tr");  // t and r with dots below
  // Bengali passes through unchanged; removing its signs is left to BareNative.
  EXPECT_EQ(FoldWord("খেলা"), "খেলা");
}

TEST(FindTextTest, LinesLoseMarkupAndTakeTheSecondTextWhereTheFirstIsEmpty) {
  TFindSongTexts song;
  song.Number = 3;
  song.Title = "Title line";
  // The slots go in pairs, a first text and its second. With the first Roman slot empty, the lines
  // come from the second and are labelled "r2"; the native pair gives "n2" in the same way.
  song.Texts = {"",
                "roman one\r\n\r\n  roman two  ",
                "",
                "native",
                "[b]Glory![/b]\r\nto you &amp; all",
                "",
                "[p]First [i]para[/i].[/p][p]Second.[/p]",
                ""};
  const std::vector<TFindLine> lines = FindLines(song);
  std::vector<std::string> shown;
  for (const TFindLine& line : lines)
    shown.push_back(std::string(FindFieldName(line.Field)) + ":" + std::to_string(line.Line) + ":" +
                    line.Text);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "title:0:Title line", "r2:0:roman one", "r2:1:roman two", "n2:0:native",
                       "e:0:Glory!", "e:1:to you & all", "o:0:First para.", "o:1:Second."}));
}

TEST(FindTextTest, InitialsMarkTheWordsTheySpell) {
  const std::string line = "khela kare vane vane, bhava-sindhu-pārī;";
  // KKBB matches the first four words, so "bhava", the fifth, stays unmarked.
  EXPECT_EQ(MarkInitials(line, "KKBB"),
            (std::vector<TFindMark>{{0, 5}, {6, 10}, {11, 15}, {16, 20}}));
  // Counted by parts, "BSP" is the hyphenated word's three parts.
  const std::size_t bhava = line.find("bhava");
  // BSP occurs only in KKBBBSP, as its last three letters, so a match need not begin at the start
  // of the line. The hyphens lie outside the marks, and size() - 1 leaves out the closing
  // semicolon.
  EXPECT_EQ(MarkInitials(line, "BSP"),
            (std::vector<TFindMark>{
                {bhava, bhava + 5}, {bhava + 6, bhava + 12}, {bhava + 13, line.size() - 1}}));
  EXPECT_TRUE(MarkInitials(line, "XYZ").empty());
}

}  // namespace
