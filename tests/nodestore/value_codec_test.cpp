/*
 * Checks that a value with an angle bracket is encoded, others pass unchanged, and decoding with
 * the reported mode restores the text. Square brackets replace the angle brackets (S) unless the
 * text already has one, then braces (C), then percent escapes (U): a<[b} holds both kinds and
 * becomes a%3C[b}.
 */
#include "nodestore/value_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(ValueCodecTest, EncodesWithTheModeTheTextNeedsAndDecodesBack) {
  const struct {
    std::string Plain;
    std::string Mode;
    std::string Encoded;
  } cases[] = {
      {"", "", ""},
      {"50%", "", "50%"},
      {"a&b [x] {y}", "", "a&b [x] {y}"},
      {"a<b", "S", "a[b"},
      {"<a href=\"x\">", "S", "[a href=\"x\"]"},
      {"a<[b", "C", "a{[b"},
      {"x]>", "C", "x]}"},
      {"a<[b}", "U", "a%3C[b}"},
      {"5%<[{", "U", "5%25%3C[{"},
      {"%3C<]{", "U", "%253C%3C]{"},
  };
  for (const auto& c : cases) {
    // Starting from a leftover value shows that EncodeValue must clear the mode itself: 50% stays
    // as it is and has to report an empty mode.
    std::string mode = "stale";
    EXPECT_EQ(EncodeValue(c.Plain, mode), c.Encoded) << c.Plain;
    EXPECT_EQ(mode, c.Mode) << c.Plain;
    EXPECT_EQ(DecodeValue(c.Encoded, c.Mode), c.Plain) << c.Plain;
  }
}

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

}  // namespace
