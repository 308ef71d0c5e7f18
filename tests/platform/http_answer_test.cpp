// Reading an answer's head: the numbers and validators a lying or hostile server may send.
#include "platform/http_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpAnswerTest, ReadsAContentRangeOnlyWhenItIsOne) {
  // Positions count from 0, so the last byte of 10 is 9 and 5-10/10 is refused, as is a range that
  // runs backwards. The twenty-digit numbers do not fit in 64 bits.
  const struct {
    std::string Value;
    bool Read;
    // Compared only where Read is true; a total given as * is read as -1.
    TContentRange Range;
  } cases[] = {
      {"bytes 30600-30699/61200", true, {30600, 30699, 61200}},
      {"bytes 0-0/1", true, {0, 0, 1}},
      {"bytes 5-9/*", true, {5, 9, -1}},
      {"bytes 99999999999999999999-1/2", false, {}},
      {"bytes 1-99999999999999999999/2", false, {}},
      {"bytes 9-5/10", false, {}},
      {"bytes 5-10/10", false, {}},
      {"bytes -5/10", false, {}},
      {"bytes +5-9/10", false, {}},
      {"bytes 5-9/", false, {}},
      {"bytes */10", false, {}},
      {"items 5-9/10", false, {}},
      {"bytes 5 -9/10", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // No accepted row contains -7, so a field that ParseContentRange leaves unset is noticed.
    TContentRange range{-7, -7, -7};
    EXPECT_EQ(ParseContentRange(c.Value, range), c.Read) << c.Value;
    if (!c.Read) continue;
    EXPECT_EQ(range.First, c.Range.First) << c.Value;
    EXPECT_EQ(range.Last, c.Range.Last) << c.Value;
    EXPECT_EQ(range.Total, c.Range.Total) << c.Value;
  }
}

TEST(HttpAnswerTest, AValidatorIsATagATokenOrADateWithoutControlCharacters) {
  // The two long tags mark the limit: 254 characters and two quotes make 256 and pass, one more
  // fails. The text with a zero byte is built with its length, 4, since it would otherwise end at
  // that byte.
  const struct {
    std::string Text;
    bool Valid;
  } cases[] = {
      {"\"A\"", true},
      {"W/\"5f2-1a\"", true},
      {"\"\"", true},
      {"5f2-1a", true},
      {"Tue, 01 Dec 2026 10:00:00 GMT", true},
      {"\"" + std::string(254, 'e') + "\"", true},
      {"\"" + std::string(255, 'e') + "\"", false},
      {"\"a\"\rX-Injected: yes", false},
      {"\"a\"\r\nX-Injected: yes", false},
      {std::string("\"a\0\"", 4), false},
      {"\"a b\"", false},
      {"\"a\"b\"", false},
      {"w/\"a\"", false},
      {"\"a", false},
      {"", false},
      {" Tue, 01 Dec 2026", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHttpValidator(c.Text), c.Valid) << c.Text;
}

TEST(HttpAnswerTest, HeaderLinesFillTheHeadAndAnUnreadableValueIsNamed) {
  THttpAnswerHead head;
  for (const char* line :
       {"HTTP/1.1 100 Continue\r\n", "ETag: \"old\"\r\n", "HTTP/1.1 206 Partial Content\r\n",
        "etag:  \"A\" \r\n", "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
        "Content-Length: 100\r\n", "CONTENT-RANGE: bytes 30600-30699/61200\r\n", "X-Other: 1\r\n",
        "\r\n"})
    ReadAnswerHeaderLine(head, line);
  // The tag of the final answer counts, not that of the interim 100 answer. Header names match in
  // either case, and blanks around the value are dropped.
  EXPECT_EQ(head.ETag, "\"A\"");
  EXPECT_EQ(head.LastModified, "Tue, 01 Dec 2026 10:00:00 GMT");
  // Agrees with the range: 30699 - 30600 + 1 = 100.
  EXPECT_EQ(head.Length, 100);
  EXPECT_EQ(head.RangeStart, 30600);
  EXPECT_EQ(head.RangeLast, 30699);
  EXPECT_EQ(head.RangeTotal, 61200);
  EXPECT_EQ(head.Malformed, "");

  ReadAnswerHeaderLine(head, "Content-Range: bytes 99999999999999999999-1/2\r\n");
  EXPECT_EQ(head.Malformed, "the server sent an unreadable Content-Range");
  // An unreadable range is named in Malformed but leaves the values read earlier in place.
  EXPECT_EQ(head.RangeStart, 30600);
  ReadAnswerHeaderLine(head, "HTTP/1.1 200 OK\r\n");
  ReadAnswerHeaderLine(head, "Content-Length: -1\r\n");
  EXPECT_EQ(head.Malformed, "the server sent an unreadable Content-Length");
  // After the new status line, the 100 of the previous answer must no longer be there.
  EXPECT_EQ(head.Length, -1);
}

}  // namespace
