/*
 * Checks how values are stored without angle brackets and restored. EncodeValue picks a mode and
 * returns it beside the text, and DecodeValue needs that same mode to reverse the change. Decoding
 * also accepts longer mode names and HTML entities, which the encoding cases do not produce.
 */
#include <gtest/gtest.h>

#include "util/app_utils.h"

namespace {

struct TModeCase {
  std::string Plain;
  std::string Mode;
  std::string Encoded;
};

class ValueCodecTest : public testing::TestWithParam<TModeCase> {};

TEST_P(ValueCodecTest, EncodesWithTheModeTheTextNeedsAndDecodesBack) {
  const TModeCase& c = GetParam();
  // The old mode must be overwritten even when the text needs none.
  std::string mode = "stale";
  EXPECT_EQ(EncodeValue(c.Plain, mode), c.Encoded);
  EXPECT_EQ(mode, c.Mode);
  EXPECT_EQ(DecodeValue(c.Encoded, c.Mode), c.Plain);
}

// Without angle brackets the text stays as it is. Otherwise S turns them into square brackets, C
// into braces if square ones already occur, and U escapes them if both kinds do. U also escapes
// "%", so "%3C<]{" becomes "%253C%3C]{" and decodes unambiguously.
INSTANTIATE_TEST_SUITE_P(
    Modes, ValueCodecTest,
    testing::Values(TModeCase{"", "", ""}, TModeCase{"50%", "", "50%"},
                    TModeCase{"a&b [x] {y}", "", "a&b [x] {y}"}, TModeCase{"a<b", "S", "a[b"},
                    TModeCase{"<a href=\"x\">", "S", "[a href=\"x\"]"},
                    TModeCase{"a<[b", "C", "a{[b"}, TModeCase{"x]>", "C", "x]}"},
                    TModeCase{"a<[b}", "U", "a%3C[b}"}, TModeCase{"5%<[{", "U", "5%25%3C[{"},
                    TModeCase{"%3C<]{", "U", "%253C%3C]{"}));

TEST(ValueCodecTest, DecodesModesWithoutRegardToCase) {
  const struct {
    std::string Text;
    std::string Mode;
    std::string Plain;
  } cases[] = {
      {"a[b]", "s", "a<b>"},
      {"a{b}", "c", "a<b>"},
      {"a%3cb%3E", "url", "a<b>"},
      {"a%3Cb", "U", "a<b"},
      // A percent sign without two hexadecimal digits stays; decoding is one pass.
      {"100% %4 %zz %", "U", "100% %4 %zz %"},
      {"%2541", "U", "%41"},
      {"&lt;b&gt; &amp;amp; &quot;", "html", "<b> &amp; &quot;"},
      {"&lt;", "H", "<"},
      {"&LT;", "XML", "&LT;"},
      {"a[b]", "", "a[b]"},
      {"a[b]", "Q", "a[b]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeValue(c.Text, c.Mode), c.Plain) << c.Text << " / " << c.Mode;
}

TEST(ValueCodecTest, DecodesEntitiesInOnePassAndLeavesShortTextsAlone) {
  // Decoded output is not read again, so "&amp;lt;" stops at "&lt;".
  const std::pair<std::string, std::string> cases[] = {
      {"&lt;&gt;&amp;", "<>&"}, {"&amp;lt;", "&lt;"}, {"a &nbsp; &#60;", "a &nbsp; &#60;"},
      {"&lt", "&lt"},           {"&&lt;", "&<"},      {"x&gt", "x&gt"},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(DecodeEntities(text), plain) << text;
}

}  // namespace
