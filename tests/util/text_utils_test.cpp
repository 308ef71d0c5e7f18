/*
 * Checks the text helpers: numbers, times, versions, tag attributes, trimming, letter case and
 * Unicode conversion. They are plain functions without shared state, so most checks are tables of
 * input and expected output. The tables concentrate on the borders, such as the largest integers,
 * empty texts and broken UTF-8. The helpers work on bytes and treat just ASCII as letters or
 * blanks, which keeps multi-byte characters whole.
 */
#include "util/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>

#include "fakes/fake_platform.h"

namespace {

TEST(TextUtilsTest, PadsNumbersWithZerosAndSign) {
  EXPECT_EQ(IntToTextPadded(7, 4), "0007");
  // The width includes the sign, leaving three digits here. It is a minimum, so longer numbers are
  // not cut.
  EXPECT_EQ(IntToTextPadded(-7, 4), "-007");
  EXPECT_EQ(IntToTextPadded(12345, 3), "12345");
  EXPECT_EQ(IntToTextPadded(0, 0), "0");
  // The magnitude 2147483648 does not fit an int, so the sign cannot be removed by negating the
  // value as an int.
  EXPECT_EQ(IntToTextPadded(INT_MIN, 1), "-2147483648");
  EXPECT_EQ(IntToTextPadded(-42, 6), "-00042");
}

TEST(TextUtilsTest, MinutesSecondsCountsMinutesPastTheHourAndMarksAnUnknownTime) {
  // Part seconds are dropped, not rounded, and minutes do not roll over into hours: 4503000 ms is
  // 4503 s, or 75 * 60 + 3. A negative time is the unknown one.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0:00"},     {999, "0:00"},     {1000, "0:01"},     {59999, "0:59"},
      {60000, "1:00"}, {605000, "10:05"}, {4503000, "75:03"}, {-1, "-:--"},
  };
  for (const auto& [milliseconds, text] : cases)
    EXPECT_EQ(MinutesSeconds(milliseconds), text) << milliseconds;
}

TEST(TextUtilsTest, TextToInt64TakesStrictDecimalOrGivesTheDefault) {
  // Both ends of the 64-bit range are read exactly, and one step beyond gives the default instead
  // of wrapping. A lone plus reads as 0, while a lone minus gives the default.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+17", 17},
      {"+", 0},
      {"5000000000", 5000000000},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", -1},
      {"-", -1},
      {"1+2", -1},
      {" 1", -1},
      {"12a", -1},
      {"0x10", -1},
      {"9223372036854775808", -1},
      {"-9223372036854775809", -1},
      {"99999999999999999999", -1},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TextToInt64(text, -1), expected) << text;
}

TEST(TextUtilsTest, TryTextToIntAcceptsOnlySigned32BitDecimals) {
  const struct {
    std::string Text;
    bool Ok;
    int Value;
  } cases[] = {
      {"42", true, 42},
      {"-2147483648", true, INT_MIN},
      {"+2147483647", true, INT_MAX},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1.0", false, 0},
      {"0042", true, 42},
  };
  for (const auto& c : cases) {
    // The starting value 99 must still be there after a refusal, so a caller can set its default
    // beforehand. Unlike TextToInt64, this function refuses a lone plus.
    int value = 99;
    EXPECT_EQ(TryTextToInt(c.Text, value), c.Ok) << c.Text;
    EXPECT_EQ(value, c.Ok ? c.Value : 99) << c.Text;
  }
}

TEST(TextUtilsTest, CompareVersionsComparesNumberByNumber) {
  const struct {
    std::string A;
    std::string B;
    int Expected;
  } cases[] = {
      {"3.1.29.364", "3.1.30", -1},
      {"3.1.29.364", "3.1.29", 364},
      {"N/A", "3.1.30", -3},
      {"1.10", "1.9", 1},
      {"", "", 0},
      {"", "1", -1},
      {"1", "", 1},
      {"1.0.0.1", "1.0.0.1", 0},
      {"1.0", "1", 0},
      {"2", "10", -8},
      {"1.x.5", "1.0.4", 1},
      {".5", "0", 0},
      // A difference beyond an int is cut to the same size both ways round.
      {"2147483647", "-2147483648", 2147483647},
      {"-2147483648", "2147483647", -2147483647},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersions(c.A, c.B), c.Expected) << c.A << " vs " << c.B;
}

TEST(TextUtilsTest, TagAttributeFindsValuesInQuotedAndSpacedForms) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // Names are trimmed, matched whole and without regard to case, so "bb" does not answer for "b".
  // The tag must run from "<" to ">" once outer blanks are gone, and a quote left open finds
  // nothing. An empty result can mean either a missing attribute or an empty value.
  const struct {
    std::string Tag;
    std::string Name;
    std::string Expected;
  } cases[] = {
      {declaration, "VERSION", "1.0"},
      {declaration, "encoding", "UTF-8"},
      {declaration, " version ", "1.0"},
      {declaration, "standalone", ""},
      {"<a href='x y.html' b=2>", "href", "x y.html"},
      {"<a title=\"it's\">", "title", "it's"},
      {"<a title='say \"hi\"'>", "title", "say \"hi\""},
      {"<a b = \"c\">", "b", "c"},
      {"<a b =\"c\">", "b", "c"},
      {"<a b= 'c'>", "b", "c"},
      {"<a b=c d=e>", "d", "e"},
      {"<a b=\"x=y\">", "b", "x=y"},
      {"<a b=x=\"y\">", "b", "x=y"},
      {"<a bb=1 b=2>", "b", "2"},
      {"<a b=\"\">", "b", ""},
      {"  <a b=1>\r\n", "b", "1"},
      {"<a\tb=1\nc=2>", "c", "2"},
      {"a b=1>", "b", ""},
      {"<a b=1", "b", ""},
      {"<>", "b", ""},
      {"<a b=\"unclosed>", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TagAttribute(c.Tag, c.Name), c.Expected) << c.Tag;
}

TEST(TextUtilsTest, TrimsBlanksAndControlBytesButNotUtf8) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01\x1F "), "a b");
  EXPECT_EQ(Trim("  a "), "a");
  EXPECT_EQ(Trim("   "), "");
  // C2 A0 is the no-break space in UTF-8. Its bytes are above 7F, so a comparison as signed char
  // would take them for control bytes and trim them.
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

TEST(TextUtilsTest, CaseHelpersTouchOnlyAsciiLetters) {
  EXPECT_EQ(LowerCase("AbC-\xC3\x84"), "abc-\xC3\x84");
  EXPECT_EQ(UpperCase("aBc-\xC3\xA4"), "ABC-\xC3\xA4");
  EXPECT_TRUE(SameText("Version", "vERSION"));
  // These are the capital and small form of one accented letter, which count as different here.
  EXPECT_FALSE(SameText("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(SameText("ab", "abc"));
}

TEST(TextUtilsTest, ConvertsBetweenUtf8AndUtf16) {
  const std::string utf8 = "a\xC3\xA9\xE0\xA6\x95\xF0\x9F\x8E\xB5";  // a, e-acute, ka, a note
  const std::u16string utf16 = u"a\u00E9\u0995\U0001F3B5";
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  EXPECT_EQ(Utf8ToUtf16(""), u"");
  // A surrogate without its partner becomes U+FFFD and the text after it is kept. It is built from
  // a number because a literal may not hold a lone surrogate.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
  const std::string invalid[] = {
      "\xC3",     "a\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\xE0\xA6", "\xFF",  "\xC3\x28"};
  // One bad sequence empties the whole result, so callers cannot tell broken input from empty
  // input by the result alone.
  for (const std::string& text : invalid) EXPECT_EQ(Utf8ToUtf16(text), u"") << text.size();
}

TEST(TextUtilsTest, ValidUtf8ReplacesEachByteThatBeginsNoSequence) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  // Bytes are replaced one at a time: the surrogate ED A0 80 gives three marks, not one. In C3 28
  // only the C3 is replaced, because 28 is a valid "(" by itself.
  const struct {
    std::string Text;
    std::string Valid;
  } cases[] = {
      {"a\xC3\xA9\xE0\xA6\x95\xF0\x9F\x8E\xB5", "a\xC3\xA9\xE0\xA6\x95\xF0\x9F\x8E\xB5"},
      {std::string("a\0\x01-", 4), std::string("a\0\x01-", 4)},      // controls are valid UTF-8
      {"x\xC3", "x" + kReplacement},                                 // cut short at the end
      {"a\x80-", "a" + kReplacement + "-"},                          // a stray continuation
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a surrogate
      {"\xF4\x90\x80\x80z", kReplacement + kReplacement + kReplacement + kReplacement + "z"},
      {"\xC3\x28", kReplacement + "("},
      {"\xFF\xFE", kReplacement + kReplacement},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.Text), c.Valid) << c.Text;
  // Utf8ToUtf16 returns nothing for invalid input, and no row is empty, so any result here proves
  // the repaired text valid.
  for (const auto& c : cases) EXPECT_FALSE(Utf8ToUtf16(ValidUtf8(c.Text)).empty()) << c.Text;
}

TEST(TextUtilsTest, DateTextJoinsTheLocalTimeWithTheSeparator) {
  const TLocalTime time{2026, 12, 13, 15, 4, 9, 0};
  EXPECT_EQ(DateTimeSecondsText(time, "."), "2026.12.13.15.04.09");
  EXPECT_EQ(DateTimeSecondsText(time, "-"), "2026-12-13-15-04-09");
  // The year is padded to four digits, and an empty separator leaves 14 digits in a row.
  EXPECT_EQ(DateTimeSecondsText({987, 1, 2, 0, 0, 0, 0}, ""), "09870102000000");
}

}  // namespace
