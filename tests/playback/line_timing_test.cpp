// Stamping, nudging and following timed lines, without a recording.
#include "playback/line_timing.h"

#include <gtest/gtest.h>

namespace {

TEST(LineTimingTest, StampsFollowTheSongsLinesRoundedToTheHundredth) {
  TLineStamper stamper({"one", "two", "three"});
  // Times are rounded to the nearest ten milliseconds, halves upward: 1234 becomes 1230, 2005
  // becomes 2010 and 2994 becomes 2990.
  EXPECT_TRUE(stamper.Stamp(1234));
  // A refused stamp does not use up a line, so Next is 2 after the two accepted ones.
  EXPECT_FALSE(stamper.Stamp(1000));  // before the last stamp
  EXPECT_TRUE(stamper.Stamp(2005));
  EXPECT_EQ(stamper.Next(), 2u);
  EXPECT_TRUE(stamper.Stamp(2994));
  EXPECT_TRUE(stamper.Done());
  EXPECT_FALSE(stamper.Stamp(4000));
  const TTimedLines lines = stamper.Result("Title", "Singer");
  EXPECT_EQ(lines.Lines, (std::vector<TTimedLine>{{1230, "one"}, {2010, "two"}, {2990, "three"}}));
  EXPECT_EQ(lines.Title, "Title");
  EXPECT_EQ(lines.Artist, "Singer");
}

TEST(LineTimingTest, NudgesStayBetweenTheNeighboursAndShiftsGoThroughTheOffset) {
  TTimedLines lines;
  lines.Lines = {{50, "a"}, {1000, "b"}, {1150, "c"}};
  EXPECT_TRUE(NudgeLine(lines, 1, kNudgeStep));
  EXPECT_EQ(lines.Lines[1].Time, 1100);
  // A full step would give 1200, past the next line at 1150, so the time stops there and the call
  // still returns true. Likewise 50 - 100 stops at 0 below. Only an index without a line gives
  // false.
  EXPECT_TRUE(NudgeLine(lines, 1, kNudgeStep));
  EXPECT_EQ(lines.Lines[1].Time, 1150);
  EXPECT_TRUE(NudgeLine(lines, 0, -kNudgeStep));
  EXPECT_EQ(lines.Lines[0].Time, 0);
  EXPECT_FALSE(NudgeLine(lines, 3, kNudgeStep));
  // The stored times stay as they are. A start is the time minus the offset, not below zero: 1150
  // + 300 = 1450, and after the second shift the offset is 200, so 1150 - 200 = 950.
  ShiftLines(lines, 300);
  EXPECT_EQ(lines.Offset, -300);
  EXPECT_EQ(lines.StartOf(1), 1450);
  ShiftLines(lines, -500);
  EXPECT_EQ(lines.StartOf(0), 0);
  EXPECT_EQ(lines.StartOf(2), 950);
}

TEST(LineTimingTest, ThePlaceNamesTheVerseAndWhereTheNextOneStarts) {
  TTimedLines lines;
  lines.Lines = {{1000, "v1 a"}, {2000, "v1 b"}, {3000, "ad-lib"}, {4000, "v2 a"}, {5000, "v2 b"}};
  // The -1 marks a line of no verse. At 3500 the place still names verse 0, the verse before it.
  // NextVerseStart is -1 once the last verse has begun.
  const TVerseTimes times(lines, {0, 0, -1, 1, 1});
  struct TCase {
    int Position;
    int Line;
    int Verse;
    int NextVerseStart;
  };
  const TCase cases[] = {
      {0, -1, -1, 1000},  {1000, 0, 0, 4000}, {2500, 1, 0, 4000},
      {3500, 2, 0, 4000}, {4000, 3, 1, -1},   {9000, 4, 1, -1},
  };
  for (const TCase& test : cases) {
    const TLinePlace place = times.PlaceAt(test.Position);
    EXPECT_EQ(place.Line, test.Line) << test.Position;
    EXPECT_EQ(place.Verse, test.Verse) << test.Position;
    EXPECT_EQ(place.NextVerseStart, test.NextVerseStart) << test.Position;
  }
}

}  // namespace
