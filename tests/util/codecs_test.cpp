/*
 * Checks the text conversions against tables of inputs and expected results: hex digits and bytes,
 * percent escapes, HTML entities and line breaks. Most tables mix ordinary input with broken or
 * borderline input, because the rules for malformed text are where the functions differ. Where a
 * conversion has a counterpart, the result is also turned back, which shows what the pair keeps.
 * The tests share no state and can run in any order.
 */
#include "util/codecs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(CodecsTest, HexDigitsInEitherCaseAndNothingElse) {
  // The refused characters include the direct neighbours of the valid ranges: "/" and ":" around
  // the digits, "@" and "G" around A to F, "`" and "g" around a to f.
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                        {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {'\0', -1},
                                        {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}};
  for (const auto& [digit, value] : cases) EXPECT_EQ(HexDigitValue(digit), value) << digit;
}

TEST(CodecsTest, HexTextDecodesOnlyWholePairsOfDigits) {
  // An odd count of digits or one foreign character voids the whole text, while empty text is
  // valid and gives no bytes. Results with a zero byte need an explicit length, or the string
  // would end there.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::string()},         {"00ff7F", std::string("\x00\xFF\x7F", 3)},
      {"4142", std::string("AB")}, {"414", std::nullopt},
      {"41 2", std::nullopt},      {"4g", std::nullopt},
  };
  for (const auto& [hex, bytes] : cases) EXPECT_EQ(HexDecoded(hex), bytes) << hex;

  // The leading "x" shows that the function appends and does not replace. Each byte takes two
  // capital digits, so 0x0A becomes "0A" and not "A".
  std::string text = "x";
  for (const unsigned char byte : {0x00, 0x0A, 0xAB, 0xFF}) AppendHexByte(text, byte);
  EXPECT_EQ(text, "x000AABFF");
  EXPECT_EQ(HexDecoded(text.substr(1)), std::string("\x00\x0A\xAB\xFF", 4));
}

TEST(CodecsTest, PercentDecodingFollowsTheAddressOrTheFormRules) {
  // Address rules keep a broken escape as text; form rules drop the "%" with up to two characters
  // after it and turn "+" into a blank. In "a%%41" the address reading keeps the first "%" and
  // decodes %41 to "A", while the form reading drops "%%4" and leaves "a1".
  const struct {
    std::string Text;
    std::string Address;
    std::string Form;
  } cases[] = {
      {"a%20b+c", "a b+c", "a b c"},
      {"%41%42", "AB", "AB"},
      {"%e2%82%ac", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
      {"100%", "100%", "100"},
      {"x%4", "x%4", "x"},
      {"%zz1", "%zz1", "1"},
      {"%4g!", "%4g!", "!"},
      {"a%%41", "a%A", "a1"},
      {"%2541", "%41", "%41"},  // decoded once, never twice
      {"", "", ""},
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentDecoded(c.Text), c.Address) << c.Text;
    EXPECT_EQ(PercentDecoded(c.Text, TPercentRules::Form), c.Form) << c.Text;
  }
}

TEST(CodecsTest, PercentEncodingEscapesWhatTheCallerNamesAndDecodesBack) {
  // The caller names the bytes to escape. "%" has to be among them, as in both functions here, or
  // a "%" of the text could be taken for an escape when decoding.
  const auto brackets = [](unsigned char c) { return c == '%' || c == '<' || c == '>'; };
  const auto unreserved = [](unsigned char c) { return !(std::isalnum(c) || c == '/'); };
  const struct {
    std::string Text;
    bool (*Escaped)(unsigned char);
    std::string Encoded;
  } cases[] = {
      {"<a>{50%}", brackets, "%3Ca%3E{50%25}"},
      {"/a b/\xC3\xA9.mp3", unreserved, "/a%20b/%C3%A9%2Emp3"},
      {"", unreserved, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncoded(c.Text, c.Escaped), c.Encoded) << c.Text;
    EXPECT_EQ(PercentDecoded(c.Encoded), c.Text) << c.Text;
  }
}

TEST(CodecsTest, EntitiesAreWrittenForAPageAndTheThreeNodeOnesReadInOnePass) {
  EXPECT_EQ(EscapeHtml("/home/a&b/<x>\"q\"/Velmora Player/"),
            "/home/a&amp;b/&lt;x&gt;&quot;q&quot;/Velmora Player/");
  EXPECT_EQ(EscapeHtml("plain"), "plain");

  // One pass means that a decoded "&" is not read again: "&amp;lt;" gives "&lt;" and not "<".
  // Unknown entities, numeric ones and those without a semicolon stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"&lt;&gt;&amp;", "<>&"}, {"&amp;lt;", "&lt;"}, {"a &nbsp; &#60;", "a &nbsp; &#60;"},
      {"&lt", "&lt"},           {"&&lt;", "&<"},      {"x&gt", "x&gt"},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(DecodeEntities(text), plain) << text;
}

TEST(CodecsTest, LinesSplitAtAnyBreakWithoutEmptyOnesAndJoinWithCrLf) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\r\n\r\na\n\n\nb\r\n", {"a", "b"}},
      {"\n\r", {}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLines(text), lines) << text;

  EXPECT_EQ(JoinLines({}), "");
  EXPECT_EQ(JoinLines({"a"}), "a");
  // Joining keeps an empty line but splitting drops it, so only a list without empty lines comes
  // back unchanged, as in the next check.
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb");
  EXPECT_EQ(SplitLines(JoinLines({"x y", "z"})), (std::vector<std::string>{"x y", "z"}));
}

}  // namespace
