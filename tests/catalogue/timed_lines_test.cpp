// LRC files of timed lines: the program's own, read back as written, and files of other kinds
// that the reader takes or refuses with a reason.
#include "catalogue/timed_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"

namespace {

// Covers the looser forms the reader accepts: a byte order mark, "al", a tag that does not stop
// the reading, one to three decimals, and a colon before the hundredths. A line with two times
// becomes two entries, and entries are sorted by time, so the one at 90250 follows 20123. Text
// without a time is dropped.
TEST(TimedLinesTest, ReadsAHandWrittenFileWithOffsetTwoTagsOnALineAndCrLf) {
  const TTimedLinesRead read = ParseTimedLines(
      "\xEF\xBB\xBF[ti:Song of the Forest Paths]\r\n"
      "[ar:Keshava]\r\n"
      "[al:Evening songs]\r\n"
      "[offset:+250]\r\n"
      "\r\n"
      "[00:05.5]Jaya!\r\n"
      "[00:12.00][01:30.25]Jaya gopa-kumāra, śrī mukunda mālī,\r\n"
      "a line without a time\r\n"
      "[00:20.123] khela kare vane vane \r\n"
      "[01:45:50]\r\n");
  ASSERT_TRUE(read.Ok) << read.Error;
  const TTimedLines& lines = read.Lines;
  EXPECT_EQ(lines.Title, "Song of the Forest Paths");
  EXPECT_EQ(lines.Artist, "Keshava");
  EXPECT_EQ(lines.Offset, 250);
  // Times are kept as written, in milliseconds without the offset: "05.5" is 5500, not 5005.
  const std::vector<TTimedLine> expected = {
      {5500, "Jaya!"},
      {12000, "Jaya gopa-kumāra, śrī mukunda mālī,"},
      {20123, "khela kare vane vane"},
      {90250, "Jaya gopa-kumāra, śrī mukunda mālī,"},
      {105500, ""},
  };
  EXPECT_EQ(lines.Lines, expected);
  // The offset brings every line earlier.
  EXPECT_EQ(lines.StartOf(0), 5250);
  EXPECT_EQ(lines.LineAt(5249), -1);
  EXPECT_EQ(lines.LineAt(5250), 0);
  EXPECT_EQ(lines.LineAt(11749), 0);
  EXPECT_EQ(lines.LineAt(11750), 1);
  EXPECT_EQ(lines.LineAt(200000), 4);
}

// A lone CR ends a line too, an empty line adds nothing, and the last line needs no line end.
TEST(TimedLinesTest, LineEndsOfEveryKindGiveTheSameLines) {
  const std::string lf = "[00:01.00]one\n[00:02.00]two\n";
  for (const std::string& text : {std::string("[00:01.00]one\r\n[00:02.00]two\r\n"),
                                  std::string("[00:01.00]one\r[00:02.00]two\r"),
                                  std::string("[00:01.00]one\n\n[00:02.00]two")}) {
    const TTimedLinesRead read = ParseTimedLines(text);
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(read.Lines, ParseTimedLines(lf).Lines) << text;
  }
}

// Times are written in hundredths of a second, so only multiples of 10 ms survive the round trip.
// The last one, 5999990, is 99:59.99, the latest time the format can hold. The entry with empty
// text must also come back.
TEST(TimedLinesTest, WhatTheProgramWritesReadsBackIdentically) {
  TTimedLines lines;
  lines.Title = "Song of the Forest Paths";
  lines.Artist = "Keshava";
  lines.Offset = -120;
  lines.Lines = {{0, "Jaya!"},
                 {1230, "Jaya gopa-kumāra, śrī mukunda mālī,"},
                 {61990, ""},
                 {5999990, "the last hundredth"}};
  const std::string text = TimedLinesText(lines);
  // Searching backwards from position 0 can only match at the start, so this tests the beginning
  // of the text.
  EXPECT_EQ(text.rfind("[ti:Song of the Forest Paths]\r\n[ar:Keshava]\r\n[offset:-120]\r\n"
                       "[00:00.00]Jaya!\r\n[00:01.23]Jaya",
                       0),
            0u);
  EXPECT_NE(text.find("[01:01.99]\r\n"), std::string::npos);
  EXPECT_NE(text.find("[99:59.99]the last hundredth\r\n"), std::string::npos);
  const TTimedLinesRead read = ParseTimedLines(text);
  ASSERT_TRUE(read.Ok) << read.Error;
  EXPECT_EQ(read.Lines, lines);
  EXPECT_EQ(TimedLinesText(read.Lines), text);
}

// CR, LF and the "]" that would close the title tag early each become one blank, hence two blanks
// between the words. An empty artist and an offset of 0 write no tag.
TEST(TimedLinesTest, WrittenTextKeepsEachLineOnItsLine) {
  TTimedLines lines;
  lines.Title = "two\r\nlines]";
  lines.Lines = {{1000, "a\nb"}};
  EXPECT_EQ(TimedLinesText(lines), "[ti:two  lines ]\r\n[00:01.00]a b\r\n");
}

// One bad line refuses the whole file, even if the lines before it are good.
TEST(TimedLinesTest, RefusesWhatItCannotTakeAndSaysWhy) {
  struct TCase {
    std::string Text;
    std::string Error;
  };
  const std::string manyTags = [] {
    std::string line;
    // The loop runs once more than the limit, so the line has 65 tags; the lines below likewise
    // come to 5001.
    for (std::size_t i = 0; i <= kMaxTagsOnALine; ++i) line += "[00:01.00]";
    return line + "x";
  }();
  const std::string manyLines = [] {
    std::string text;
    for (std::size_t i = 0; i <= kMaxTimedLineCount; ++i) text += "[00:01.00]x\n";
    return text;
  }();
  const TCase cases[] = {
      {"", "the file holds no timed line"},
      {"[ti:only a title]\nno time here\n", "the file holds no timed line"},
      {"[00:01.00]one\n[01:75.00]two\n", "line 2: \"01:75.00\" is not a time"},
      {"[100:00.00]late\n", "line 1: \"100:00.00\" is not a time"},
      {"[offset:soon]\n[00:01.00]x\n", "line 1: the offset \"soon\" is not a number"},
      {"[offset:9999999]\n[00:01.00]x\n", "line 1: the offset \"9999999\""},
      {"[00:01.00]caf\xE9\n", "byte 14 is not UTF-8 text"},
      {"[00:01.00]" + std::string(kMaxTimedLineLength, 'x'), "line 1 is longer than 4096 bytes"},
      {manyTags, "line 1 has more than 64 time tags"},
      {manyLines, "the file has more than 5000 timed lines"},
      {std::string(kMaxTimedLinesBytes + 1, '\n'), "the file is larger than 1024 KiB"},
  };
  for (const TCase& test : cases) {
    const TTimedLinesRead read = ParseTimedLines(test.Text);
    EXPECT_FALSE(read.Ok) << test.Error;
    // Only the beginning is compared, so a case may leave out the explanation that follows.
    EXPECT_EQ(read.Error.substr(0, test.Error.size()), test.Error) << read.Error;
  }
}

// "[Chorus]" after a time is part of the text, while the line holding nothing else has no time and
// is dropped.
TEST(TimedLinesTest, TagsThatAreNoTimeStayInTheText) {
  const TTimedLinesRead read = ParseTimedLines("[00:03.00][Chorus] sung by all\n[Chorus]\n");
  ASSERT_TRUE(read.Ok) << read.Error;
  ASSERT_EQ(read.Lines.Lines.size(), 1u);
  EXPECT_EQ(read.Lines.Lines[0].Text, "[Chorus] sung by all");
  TTimedLines tagged;
  // Written straight behind its own time, this text would read as a second time tag and give two
  // entries; the round trip shows that the writer prevents that.
  tagged.Lines = {{1000, "[00:02.00] not a second time"}};
  EXPECT_EQ(ParseTimedLines(TimedLinesText(tagged)).Lines, tagged);
}

// The second write must replace the first completely, and the listing of the folder shows that no
// other file is left beside it.
TEST(TimedLinesTest, TheFileLiesBesideTheRecordingAndIsReplacedWhole) {
  TTempFolder folder;
  const std::filesystem::path file = TimedLinesFileName(folder / "0001-0100" / "0001_forest.mp3");
  EXPECT_EQ(file, folder / "0001-0100" / "0001_forest.lrc");

  // A missing file is reported through the result, like a damaged one.
  EXPECT_FALSE(ReadTimedLines(file).Ok);
  TTimedLines lines;
  lines.Lines = {{1000, "one"}, {2000, "two"}};
  WriteTimedLines(file, lines);
  lines.Lines.push_back({3000, "three"});
  WriteTimedLines(file, lines);
  const TTimedLinesRead read = ReadTimedLines(file);
  ASSERT_TRUE(read.Ok) << read.Error;
  EXPECT_EQ(read.Lines, lines);
  EXPECT_EQ(FilesBelow(folder.Path()), std::vector<std::string>{"0001-0100/0001_forest.lrc"});

  WriteBytes(file, "[00:01.00]x\n[00:99.00]y\n");
  const TTimedLinesRead damaged = ReadTimedLines(file);
  EXPECT_FALSE(damaged.Ok);
  // Reading from a file puts its name in front of the parser's message.
  EXPECT_EQ(damaged.Error, file.string() +
                               ": line 2: \"00:99.00\" is not a time (minutes up to "
                               "99, seconds up to 59)");
}

}  // namespace
